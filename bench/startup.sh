#!/usr/bin/env bash
# Start-up cost of the program under Xvfb with a private D-Bus session:
# median time from exec to window "main" being mapped, and the resident
# memory (sum of RSS) of the program and its WebKit helper processes once the
# page has loaded. Usage: bench/startup.sh <brivolta-provider> <x11_window helper> [runs]
set -euo pipefail
if [ "${1:-}" != "--inner" ]; then
  bin="$(realpath "$1")"; xtool="$(realpath "$2")"; runs="${3:-5}"
  work="$(mktemp -d /tmp/brv-bench.XXXXXX)"; trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/run"; chmod 700 "$work/run"
  export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1 BRV_API_BASE_URL="http://127.0.0.1:9"
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1  # containers only; never in the product
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    bash "${BASH_SOURCE[0]}" --inner "$bin" "$xtool" "$runs"
fi
bin="$2"; xtool="$3"; runs="$4"
tree_rss_kb() {  # $1 = root pid: RSS of it and all descendants
  local total=0 pid
  for pid in $(ps -o pid= --ppid "$1") "$1"; do
    [ "$pid" = "$1" ] || total=$((total + $(tree_rss_kb "$pid")))
  done
  total=$((total + $(awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0)))
  echo "$total"
}
times=(); rss=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$bin" & pid=$!
  until [ "$("$xtool" state 'Morvalisto! Dostawca')" = mapped ]; do sleep 0.01; done
  end=$(date +%s%N)
  sleep 3  # let the page finish loading before measuring memory
  times+=($(((end - start) / 1000000))); rss+=($(tree_rss_kb "$pid"))
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "exec to window mapped: median $(median "${times[@]}") ms over $runs runs (${times[*]})"
echo "resident memory of the process tree: median $(median "${rss[@]}") KiB (${rss[*]})"
