#!/usr/bin/env bash
# Start-up to the painted main window: telvora against a minimal Qt 6 main
# window, both offscreen, each ended by the first-paint probe (LD_PRELOAD) as
# soon as its main window is painted. Runs alternate between the two; the
# medians and their ratio are printed with the machine's load.
#
#   bench/app/startup_ratio.sh [RUNS] [TELVORA]    (default 15, build/bin/telvora)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-15}
telvora=$(readlink -f "${2:-build/bin/telvora}")
bin=$(readlink -f build/bin)
probe=$bin/first_paint_probe.so
peer=$bin/minimal_window
for f in "$telvora" "$probe" "$peer"; do
  [[ -x $f || -f $f ]] || { echo "missing $f (build the benchmarks first)" >&2; exit 2; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/telvora" "$home/data"
# Configured, so that no Configure dialog comes first; no scanner to look for.
printf '[SMTP]\nServer=mail.example.com\n[UserInfo]\nDisbleScanner=1\n' >"$home/config/telvora/telvora.ini"

# Milliseconds from start to exit of one run; FAILED when it did not end
# through the probe.
one() {
  local start end
  start=$(date +%s%N)
  if ! (cd "$home" && QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        LD_PRELOAD="$probe" timeout 20 "$@" >/dev/null 2>&1); then
    echo FAILED
    return
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

echo "load: $(uptime | sed 's/.*load average: //')"
ours=() theirs=()
one "$telvora" >/dev/null  # the files into the page cache, for both
one "$peer" >/dev/null
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    theirs+=("$(one "$peer")"); ours+=("$(one "$telvora")")
  else
    ours+=("$(one "$telvora")"); theirs+=("$(one "$peer")")
  fi
done
if printf '%s\n' "${ours[@]}" "${theirs[@]}" | grep -q FAILED; then
  echo "FAILED: a run did not paint its main window"
  exit 1
fi
a=$(printf '%s\n' "${ours[@]}" | median)
b=$(printf '%s\n' "${theirs[@]}" | median)
awk -v n="$runs" -v a="$a" -v b="$b" 'BEGIN {
  printf "start-up to the painted main window, median of %d: telvora %s ms, minimal Qt window %s ms, ratio %.2f\n", n, a, b, a / b }'
echo "load: $(uptime | sed 's/.*load average: //')"
