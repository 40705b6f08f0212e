#!/usr/bin/env bash
# Start-up cost of the program against a bare WebKitGTK window that shows the
# same embedded page under the same scheme (bench_bare_webview), both under a
# private Xvfb and D-Bus session: the time from exec to the window being
# mapped, and the memory of the whole process tree (the UI process and its
# WebKit helpers) once the page has loaded, counted as PSS from
# /proc/<pid>/smaps_rollup so that shared pages are split among the processes
# that map them. Medians over several runs, the two programs taking turns.
# A benchmark, not a test.
#
# With a number of keys, each run also starts the program from a folder
# whose `.env` holds that many short "BRV_" keys (75,000 fit its 1 MiB bound),
# for the cost of loading the file at start-up.
#
# Usage: bench/startup.sh <build dir> [runs] [settle seconds] [.env keys]
#   (needs the targets brivolta-provider, bench_bare_webview and
#   brv_e2e_x11_window: ninja -C <build dir> brivolta-provider
#   bench_bare_webview brv_e2e_x11_window)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
if [ "${1:-}" != "--inner" ]; then
  build="$(realpath "${1:?usage: bench/startup.sh <build dir> [runs] [settle seconds] [.env keys]}")"
  runs="${2:-7}"
  settle="${3:-3}"
  keys="${4:-0}"
  bin="$build/brivolta-provider"
  bare="$build/bench/bench_bare_webview"
  xtool="$build/tests/e2e/brv_e2e_x11_window"
  for f in "$bin" "$bare" "$xtool"; do
    [ -x "$f" ] || { echo "missing $f"; exit 1; }
  done
  make_run_folder
  private_home "$work"
  export BRV_API_BASE_URL="http://127.0.0.1:9"
  mkdir -p "$work/dotenv"
  if ((keys > 0)); then
    awk -v n="$keys" 'BEGIN { for (i = 0; i < n; i++) print "BRV_K" i "=v" }' >"$work/dotenv/.env"
  fi
  start_xvfb "$work"
  dbus-run-session -- bash "${BASH_SOURCE[0]}" --inner "$bin" "$bare" "$xtool" "$runs" "$settle" "$work/dotenv" "$keys"
  exit $?
fi

bin="$2"; bare="$3"; xtool="$4"; runs="$5"; settle="$6"; dotenv_dir="$7"; keys="$8"
app_title="Morvalisto! Dostawca"
bare_title="bare web view (bench)"
instance_name="pl.brivolta.provider.desktop.SingleInstance"

name_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$instance_name" 2>/dev/null | grep -q 'boolean true'
}
mapped() { [ "$("$xtool" state "$1")" = mapped ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
not_owned() { ! name_owned; }

# One start: prints "<ms to mapped> <PSS KiB>".
measure() {  # $1 = title, rest = command
  local title="$1" start end pid pids kb
  shift
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  if ! poll 60 mapped "$title"; then
    echo "window '$title' did not appear" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  end=$(date +%s%N)
  sleep "$settle"  # the page finishes loading; nothing signals that from outside
  pids=$(descendants "$pid")
  kb=$(tree_pss_kb "$pid")
  kill $pids 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for p in $pids; do poll 10 gone "$p" || kill -9 "$p" 2>/dev/null || true; done
  echo "$(((end - start) / 1000000)) $kb"
}

app_ms=(); app_kb=(); bare_ms=(); bare_kb=(); env_ms=(); env_kb=()
for i in $(seq "$runs"); do
  poll 10 not_owned || { echo "the previous instance still holds its bus name"; exit 1; }
  read -r ms kb < <(measure "$app_title" "$bin") && [ -n "$ms" ] || exit 1
  app_ms+=("$ms"); app_kb+=("$kb")
  read -r ms kb < <(measure "$bare_title" "$bare" "$bare_title") && [ -n "$ms" ] || exit 1
  bare_ms+=("$ms"); bare_kb+=("$kb")
  echo "run $i/$runs: program ${app_ms[-1]} ms ${app_kb[-1]} KiB; bare ${bare_ms[-1]} ms ${bare_kb[-1]} KiB" >&2
  if ((keys > 0)); then
    poll 10 not_owned || { echo "the previous instance still holds its bus name"; exit 1; }
    read -r ms kb < <(cd "$dotenv_dir" && measure "$app_title" "$bin") && [ -n "$ms" ] || exit 1
    env_ms+=("$ms"); env_kb+=("$kb")
    echo "run $i/$runs: program with a .env of $keys keys ${env_ms[-1]} ms ${env_kb[-1]} KiB" >&2
  fi
done

printf '%-28s %14s %16s\n' "" "exec→mapped ms" "tree PSS KiB"
printf '%-28s %14s %16s\n' "brivolta-provider" "$(median "${app_ms[@]}")" "$(median "${app_kb[@]}")"
printf '%-28s %14s %16s\n' "bare WebKitGTK window" "$(median "${bare_ms[@]}")" "$(median "${bare_kb[@]}")"
if ((keys > 0)); then
  printf '%-28s %14s %16s\n' "program, .env of $keys keys" "$(median "${env_ms[@]}")" "$(median "${env_kb[@]}")"
fi
echo "medians over $runs runs each; memory measured ${settle} s after the window was mapped"
echo "program ms: ${app_ms[*]}"
echo "program KiB: ${app_kb[*]}"
echo "bare ms: ${bare_ms[*]}"
echo "bare KiB: ${bare_kb[*]}"
if ((keys > 0)); then
  echo "program with .env ms: ${env_ms[*]}"
  echo "program with .env KiB: ${env_kb[*]}"
fi
