#!/usr/bin/env bash
# Fuzzes one libFuzzer target for a bounded time.
#
#   fuzz/run.sh TARGET [SECONDS] [LIBFUZZER OPTIONS...]   e.g. fuzz/run.sh g3_decoder 600 -jobs=4
#
# TARGET is fuzz/TARGET_fuzz.cpp; fuzz/CMakeLists.txt says what it links. The
# target is built in the fuzz tree that scripts/build makes ($FUZZ_BUILD,
# default build-fuzz/ in the repository; configured here when missing). Seeds
# come from fuzz/corpus/TARGET; the growing corpus and any crash files go to
# $FUZZ_BUILD/runs/TARGET/{corpus,crashes}. A crash file is replayed with
#   build-fuzz/fuzz/TARGET_fuzz CRASHFILE
# and, once the fault is mended, belongs in fuzz/corpus/TARGET.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
target=${1:?usage: fuzz/run.sh TARGET [SECONDS] [LIBFUZZER OPTIONS...]}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
[ -f "$here/${target}_fuzz.cpp" ] || { echo "run.sh: no fuzz target $here/${target}_fuzz.cpp" >&2; exit 2; }
case "$seconds" in ''|*[!0-9]*) echo "run.sh: SECONDS must be a whole number" >&2; exit 2;; esac

build=${FUZZ_BUILD:-$root/build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVORA_FUZZ=ON >/dev/null
fi
echo "run.sh: building $target"
cmake --build "$build" --target "${target}_fuzz"

out=$build/runs/$target
mkdir -p "$out/corpus" "$out/crashes"
echo "run.sh: running $target for $seconds s"
cd "$out/crashes"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 \
  -rss_limit_mb=2048 "$@" "$out/corpus" "$here/corpus/$target"
