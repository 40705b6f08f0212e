#!/usr/bin/env bash
# A burst of new requests against the open new-jobs list in the real window:
# the loopback fake marketplace serves 1,000 pending requests (list_fixture.py)
# and, once the program is signed in, online and showing the list, announces
# every one of them on the live feed at once, as a first fallback poll with
# that many pending requests does. Each announcement raises the page's
# refresh counter. Runs under a private Xvfb and D-Bus session with a real
# gnome-keyring and the stand-in notification service and tray host of the
# end-to-end tests (list_burst.py). Measured, from the first announcement
# reaching the page until the list has settled:
#   - the list loads: "requests_list" replies reaching the page, and the
#     list and offers fetches the marketplace saw;
#   - the time until the last list reply, and until the last announcement;
#   - the CPU time and the peak use (cores, over quarter-second samples) of
#     the UI process and of the web process;
#   - the page's worst timer lateness (a 50 ms timer), that is how long its
#     script thread was busy at a stretch.
# Medians over the starts. A benchmark, not a test.
#
# Usage: bench/list_burst.sh <build dir> [starts]
#   (needs ninja -C <build dir> brivolta-provider fake_marketplace brv_e2e_x11_window)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
total=1000 clusters=40 per_cluster=5
build="$(realpath "${1:?usage: bench/list_burst.sh <build dir> [starts]}")"
starts="${2:-3}"
need_list_programs "$build"

list_run_desktop
e2e="$here/../tests/e2e"
dbus-run-session -- /usr/bin/python3 "$here/list_burst.py" "$bin" "$xtool" "$e2e/fake_notifications.py" \
  "$e2e/fake_tray_host.py" "$market" "$work/list.json" "$starts" "$total" "$work/results.txt" >&2
echo
echo "A burst of $total new requests against the open list in the real window ($total pending):"
cat "$work/results.txt"
