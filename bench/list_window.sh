#!/usr/bin/env bash
# The new-jobs list with 1,000 requests (200 of them in 40 delivery clusters)
# in the real window, under a private Xvfb and D-Bus session with a real
# gnome-keyring: a fixture is generated (list_fixture.py), the loopback fake
# marketplace serves it, and the program, started by WebKitWebDriver, signs
# in through its form and lists them all around its base (list_window.py).
# Measured:
#   - the time from the "requests_list" reply reaching the page to the
#     painted list, as list_paint.mjs defines it (list_clock.js), on each
#     visit of the list screen (away to the settings and back); medians over
#     the visits, the first visit of each start left out as warm-up;
#   - the memory of the program's process tree (UI process and WebKit
#     helpers, counted as startup.sh counts it: PSS) on the sign-in screen
#     and with the list shown, and the growth between them; medians over the
#     starts. Also without mapped files (anonymous and shared memory only):
#     other programs mapping the same libraries move the PSS of the mapped
#     files between two readings, so on a busy machine that growth is the
#     steadier figure;
#   - what every further visit keeps: the same memory at the fifth visit and
#     after the last one (each after the settle time), and the growth between
#     them (the per-visit readings go to the log);
# next to startup.sh's figures for the sign-in screen without the driver.
# Goals: under 150 ms to paint; under 30 MB of growth; under 10 MiB from the
# fifth visit to the thirtieth. On a loaded machine the figures vary: read
# the medians. A benchmark, not a test.
#
# Usage: bench/list_window.sh <build dir> [starts] [visits per start] [settle seconds]
#   (visits per start after the first: 30 unless given, at least 6; needs
#   ninja -C <build dir> brivolta-provider fake_marketplace brv_e2e_x11_window
#   bench_bare_webview; BRV_BENCH_NO_STARTUP=1 leaves startup.sh's run out)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
total=1000 clusters=40 per_cluster=5
cards=$((total - clusters * per_cluster + clusters))
build="$(realpath "${1:?usage: bench/list_window.sh <build dir> [starts] [visits per start] [settle seconds]}")"
starts="${2:-3}"
visits="${3:-30}"
settle="${4:-3}"
need_list_programs "$build"
startup=""
if [ "${BRV_BENCH_NO_STARTUP:-}" != 1 ]; then
  echo "startup.sh ($starts runs) ..." >&2
  startup="$(bash "$here/startup.sh" "$build" "$starts" "$settle" | sed -n '/exec→mapped/,+2p')"
fi

list_run_desktop
dbus-run-session -- /usr/bin/python3 "$here/list_window.py" "$bin" "$xtool" "$market" \
  "$work/list.json" "$here/lib.sh" "$starts" "$visits" "$settle" "$cards" "$total" "$work/results.txt" >&2
echo
echo "The new-jobs list in the real window ($total requests, $clusters clusters of $per_cluster):"
cat "$work/results.txt"
if [ -n "$startup" ]; then
  echo
  echo "The sign-in screen without the driver (startup.sh, $starts runs):"
  echo "$startup"
fi
