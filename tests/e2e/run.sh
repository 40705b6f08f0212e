#!/usr/bin/env bash
# End-to-end test of the real program: a private X server (Xvfb) and a
# private D-Bus session bus, both started here, a throw-away home, and the
# test itself (e2e_test.py) driving the window through WebKitWebDriver.
# Usage: run.sh <brivolta-provider binary> <x11_window helper>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$(realpath "$1")"
xtool="$(realpath "$2")"

for tool in Xvfb xvfb-run dbus-run-session WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work="$(mktemp -d /tmp/brv-e2e.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/run"
chmod 700 "$work/run"

# Nothing of the user's session leaks in; nothing leaves the machine.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS APPIMAGE APPDIR BRV_GOOGLE_DESKTOP_CLIENT_ID \
  BRV_GOOGLE_DESKTOP_CLIENT_SECRET
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
export BRV_API_BASE_URL="http://127.0.0.1:9"
export NO_AT_BRIDGE=1 GTK_A11Y=none
# WebKit's bubblewrap sandbox may not work inside containers: test only.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export BRV_E2E_WORK="$work"

cd "$work"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  python3 "$here/e2e_test.py" "$bin" "$xtool" "$here/fake_notifications.py"
