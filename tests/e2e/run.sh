#!/usr/bin/env bash
# End-to-end test of the real program: a private X server (Xvfb, on a display
# number it picks itself) and a private D-Bus session bus, both started here
# and both gone when this script ends, a throw-away home, and the test itself
# driving the window through WebKitWebDriver: the shell checks (e2e_test.py)
# by default, or the sign-in scenario (signin_test.py) or the work-screen
# commands (workflow_test.py) or the tour of the page's screens with
# screenshots (screens_test.py) or a provider's work by hand (jobs_test.py)
# against the loopback fake marketplace and a real gnome-keyring, or the
# installed program's checks (installed_test.py), or the library's own
# promise to end every start of the program (lib_test.py).
# Usage: run.sh <brivolta-provider binary> <x11_window helper>
#        run.sh <brivolta-provider binary> <x11_window helper> lib
#        run.sh <installed brivolta-provider> <x11_window helper> installed
#        run.sh <brivolta-provider binary> <x11_window helper> signin|export|screens|jobs \
#               <fake_marketplace binary> <fixture file> <screenshot folder>
#        run.sh <brivolta-provider binary> <x11_window helper> workflow|feed \
#               <fake_marketplace binary> <fixture file>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$(realpath "$1")"
xtool="$(realpath "$2")"
scenario="${3:-shell}"
case "$scenario" in
  shell | installed | lib) ;;
  signin|export|screens|jobs)
    [ $# -eq 6 ] || { echo "usage: run.sh <program> <x11 helper> $scenario <fake_marketplace> <fixture> <shots>"; exit 2; }
    market="$(realpath "$4")"
    fixture="$(realpath "$5")"
    mkdir -p "$6"
    shots="$(realpath "$6")"
    ;;
  workflow | feed)
    [ $# -eq 5 ] || { echo "usage: run.sh <program> <x11 helper> $scenario <fake_marketplace> <fixture>"; exit 2; }
    market="$(realpath "$4")"
    fixture="$(realpath "$5")"
    ;;
  *) echo "unknown scenario $scenario"; exit 2 ;;
esac

# Every tool comes from a package in scripts/packages.txt.
tools="Xvfb dbus-run-session WebKitWebDriver /usr/bin/python3"
[ "$scenario" = installed ] && tools="$tools desktop-file-validate"
[ "$scenario" != shell ] && [ "$scenario" != installed ] && tools="$tools gnome-keyring-daemon secret-tool"
for tool in $tools; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/setup)"; exit 1; }
done
/usr/bin/python3 -c 'import gi' 2>/dev/null || { echo "missing python3-gi (run scripts/setup)"; exit 1; }

work="$(mktemp -d /tmp/brv-e2e.XXXXXX)"
xvfb_pid=""
# Whatever of this run outlived its scenario (a program whose driver failed,
# its WebKit helpers) carries the run's mark: each is ended by its id. Only
# shell builtins read the marks, so no process of this loop carries one.
end_marked() {
  local environ pid entry
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [ "$pid" = "$$" ] && continue
    # A process may end meanwhile, or keep its environment unreadable.
    {
      while IFS= read -r -d '' entry; do
        if [ "$entry" = "BRV_E2E_WORK=$work" ]; then
          if [ "$pid" != "$xvfb_pid" ]; then
            IFS= read -r -d '' entry <"/proc/$pid/cmdline" || true
            echo "ending process $pid ($entry), still running after the scenario"
          fi
          kill -KILL "$pid" || true
          break
        fi
      done <"$environ"
    } 2>/dev/null || true
  done
}
cleanup() {
  end_marked
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/run"
chmod 700 "$work/run"

# Nothing of the user's session leaks in; nothing leaves the machine.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS APPIMAGE APPDIR BRV_GOOGLE_DESKTOP_CLIENT_ID \
  BRV_GOOGLE_DESKTOP_CLIENT_SECRET GTK_USE_PORTAL GNOME_KEYRING_CONTROL FIREBASE_AUTH_EMULATOR_HOST
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
export BRV_API_BASE_URL="http://127.0.0.1:9"
export NO_AT_BRIDGE=1 GTK_A11Y=none
# WebKit's bubblewrap sandbox may not work inside containers: test only.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
# Marks every process of this run, so that the test can end its leftovers.
export BRV_E2E_WORK="$work"

# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
if ! read -r -t 30 display <"$work/displayfd" || [ -z "$display" ]; then
  echo "Xvfb did not start:"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$display"

cd "$work"
set +e
if [ "$scenario" = installed ]; then
  dbus-run-session -- /usr/bin/python3 "$here/installed_test.py" "$bin" "$xtool" "$here/fake_tray_host.py"
elif [ "$scenario" = lib ]; then
  dbus-run-session -- /usr/bin/python3 "$here/lib_test.py" "$bin" "$xtool"
elif [ "$scenario" = signin ] || [ "$scenario" = export ] || [ "$scenario" = screens ] || [ "$scenario" = jobs ]; then
  dbus-run-session -- /usr/bin/python3 "$here/${scenario}_test.py" "$bin" "$xtool" "$here/fake_notifications.py" \
    "$here/fake_tray_host.py" "$market" "$fixture" "$shots"
elif [ "$scenario" = workflow ]; then
  dbus-run-session -- /usr/bin/python3 "$here/workflow_test.py" "$bin" "$xtool" "$here/fake_notifications.py" \
    "$here/fake_tray_host.py" "$market" "$fixture"
elif [ "$scenario" = feed ]; then
  dbus-run-session -- /usr/bin/python3 "$here/feed_test.py" "$bin" "$xtool" "$here/fake_notifications.py" \
    "$here/fake_tray_host.py" "$market" "$fixture"
else
  dbus-run-session -- python3 "$here/e2e_test.py" "$bin" "$xtool" "$here/fake_notifications.py" \
    "$here/fake_tray_host.py"
fi
status=$?
exit "$status"
