#!/usr/bin/env bash
# Short, fixed-length fuzzing runs of every target in fuzz/ (for CI): each
# fuzz_<name> from the seeds in fuzz/corpus/<name>/.
# Usage: fuzz/run-short.sh [runs] [name...]   (default 20000 runs, every target; build dir: build-fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRV_FUZZ_BUILD_DIR:-$root/build-fuzz}"
runs="${1:-20000}"
shift || true
names=("$@")
if ((${#names[@]} == 0)); then
  for dir in "$root"/fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DBRV_FUZZ=ON -DBRV_CORE_ONLY=ON -DBRV_WERROR=ON >/dev/null
ninja -C "$build" -j"${BRV_JOBS:-3}" "${names[@]/#/fuzz_}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for name in "${names[@]}"; do
  echo "==> fuzz_$name"
  mkdir "$work/$name"
  cp "$root/fuzz/corpus/$name"/* "$work/$name"/
  # -seed fixes the run so a failure repeats; new inputs go to the scratch copy only.
  "$build/fuzz/fuzz_$name" -runs="$runs" -seed=1 -max_len=4096 -timeout=10 "$work/$name"
done
