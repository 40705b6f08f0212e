#!/usr/bin/env bash
# Short, fixed-length fuzzing runs of the record reader and of the live feed's
# message reader (for CI).
# Usage: fuzz/run-short.sh [runs]   (default 20000; build dir: build-fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRV_FUZZ_BUILD_DIR:-$root/build-fuzz}"
runs="${1:-20000}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DBRV_FUZZ=ON -DBRV_CORE_ONLY=ON -DBRV_WERROR=ON >/dev/null
ninja -C "$build" -j"${BRV_JOBS:-3}" fuzz_records
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root"/fuzz/corpus/* "$work"/
# -seed fixes the run so a failure repeats; new inputs go to the scratch copy only.
"$build/fuzz/fuzz_records" -runs="$runs" -seed=1 -max_len=4096 -timeout=10 "$work"

# The live feed's message reader, from its own seeds.
ninja -C "$build" -j"${BRV_JOBS:-3}" fuzz_feed_message
feed_work="$(mktemp -d)"
trap 'rm -rf "$work" "$feed_work"' EXIT
cp "$root"/fuzz/corpus-feed/* "$feed_work"/
"$build/fuzz/fuzz_feed_message" -runs="$runs" -seed=1 -max_len=4096 -timeout=10 "$feed_work"
