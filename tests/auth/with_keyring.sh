#!/bin/sh
# Runs a command against a private gnome-keyring: a private D-Bus session bus
# (dbus-run-session), temporary HOME and XDG directories, and a login keyring
# created and unlocked with a test password given on standard input, so the
# Secret Service never prompts. Nothing of the user's own session is touched,
# and the keyring daemon is stopped when the command ends.
#
#   tests/auth/with_keyring.sh <command> [args...]
set -eu

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brv-keyring.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

export HOME="$tmp/home"
export XDG_DATA_HOME="$tmp/data"
export XDG_CONFIG_HOME="$tmp/config"
export XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/run"
export BRV_PRIVATE_KEYRING=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

status=0
dbus-run-session -- sh -c '
  printf "%s" "brv-test-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  # Wait until the Secret Service is on the bus; the bound only turns a
  # daemon that never comes into a failure, however busy the machine.
  deadline=$(($(date +%s) + 120))
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "with_keyring: the keyring daemon did not start" >&2
      kill "$keyring" 2>/dev/null
      exit 1
    fi
    sleep 0.1
  done
  rc=0
  "$@" || rc=$?
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  exit "$rc"
' sh "$@" || status=$?
exit "$status"
