#!/usr/bin/env bash
# Builds one libFuzzer target with clang (fuzzer, address and undefined
# sanitizers) and runs it for a bounded time.
#
#   fuzz/run.sh TARGET [SECONDS]      e.g. fuzz/run.sh g3_decoder 120
#
# TARGET is fuzz/TARGET_fuzz.cpp. The project sources it needs are listed in
# that file on "// fuzz-sources:" lines (paths relative to the repository),
# pkg-config modules on "// fuzz-pkg:" lines. Seeds come from
# fuzz/corpus/TARGET; the growing corpus, the binary and any crash files go
# to $FUZZ_OUT (default build-fuzz/ in the repository).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
target=${1:?usage: fuzz/run.sh TARGET [SECONDS]}
seconds=${2:-60}
src="$here/${target}_fuzz.cpp"
[ -f "$src" ] || { echo "run.sh: no fuzz target $src" >&2; exit 2; }
case "$seconds" in ''|*[!0-9]*) echo "run.sh: SECONDS must be a whole number" >&2; exit 2;; esac

out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out/$target/corpus" "$out/$target/crashes"

sources=()
while read -r f; do
  [ -n "$f" ] && sources+=("$root/$f")
done < <(sed -n 's|^// fuzz-sources:||p' "$src" | tr ' ' '\n')
pkgs=$(sed -n 's|^// fuzz-pkg:||p' "$src" | tr '\n' ' ')
pkgflags=()
if [ -n "${pkgs// /}" ]; then
  read -r -a pkgflags <<<"$(pkg-config --cflags --libs $pkgs)"
fi

cxx=${CXX_FUZZ:-clang++}
echo "run.sh: building $target"
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$src" "${sources[@]}" "${pkgflags[@]}" -o "$out/$target/$target"

seeds=()
[ -d "$here/corpus/$target" ] && seeds+=("$here/corpus/$target")
echo "run.sh: running $target for $seconds s"
cd "$out/$target/crashes"
exec "$out/$target/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
  -rss_limit_mb=2048 "$out/$target/corpus" "${seeds[@]}"
