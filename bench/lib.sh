# Shell functions shared by the benchmarks that run the real program in a
# private X server and D-Bus session (startup.sh, list_window.sh,
# list_burst.sh). Source it.

# A fresh run folder in $work, removed on exit together with the private X
# server that start_xvfb may start.
make_run_folder() {
  work="$(mktemp -d /tmp/brv-bench.XXXXXX)"
  xvfb_pid=""
  trap end_run_folder EXIT
}
end_run_folder() {
  [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}

# A throw-away home under $1 and no trace of the user's session: the
# program's settings, keyring and caches stay inside the run.
private_home() {  # $1 = the run's folder
  mkdir -p "$1/home" "$1/run"
  chmod 700 "$1/run"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export HOME="$1/home" XDG_DATA_HOME="$1/home/data" XDG_CONFIG_HOME="$1/home/config" \
    XDG_CACHE_HOME="$1/home/cache" XDG_RUNTIME_DIR="$1/run" NO_AT_BRIDGE=1
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1  # containers only; never in the product
}

# A private Xvfb on a display number it picks itself; sets xvfb_pid and
# exports DISPLAY. The caller ends xvfb_pid (end_run_folder does).
start_xvfb() {  # $1 = the run's folder
  local display
  mkfifo "$1/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$1/displayfd" >"$1/xvfb.log" 2>&1 &
  # shellcheck disable=SC2034  # xvfb_pid is the caller's
  xvfb_pid=$!
  read -r -t 30 display <"$1/displayfd" || { echo "Xvfb did not start"; cat "$1/xvfb.log"; return 1; }
  export DISPLAY=":$display"
}

descendants() {  # $1 = pid: it and all its descendants
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1"); do descendants "$child"; done
}

# PSS (from /proc/<pid>/smaps_rollup, so that shared pages are split among
# the processes that map them) of each process of the tree, as lines
# "<PSS KiB> <anonymous and shared-memory PSS KiB> <name>". The second figure
# leaves out mapped files (libraries, fonts), whose share moves whenever
# other programs on the machine map the same files.
tree_pss_each() {  # $1 = root pid
  local pid
  for pid in $(descendants "$1"); do
    awk -v name="$(cat "/proc/$pid/comm" 2>/dev/null)" '
      /^Pss:/ {pss = $2} /^Pss_Anon:/ {own += $2} /^Pss_Shmem:/ {own += $2}
      END {print pss + 0, own + 0, (name == "" ? "gone" : name)}' "/proc/$pid/smaps_rollup" 2>/dev/null ||
      echo "0 0 gone"
  done
}

# The PSS summed over the tree, in KiB.
tree_pss_kb() {  # $1 = root pid
  tree_pss_each "$1" | awk '{total += $1} END {print total + 0}'
}

poll() {  # $1 = seconds, rest = command: true once the command succeeds in time
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.01
  done
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The list benchmarks' desktop: a run folder with a private home, nothing of
# the user's session or sign-in, a fixture of $total requests ($clusters
# clusters of $per_cluster) in $work/list.json, a private X server; the shell
# ends in $work.
list_run_desktop() {
  make_run_folder
  private_home "$work"
  unset APPIMAGE APPDIR BRV_GOOGLE_DESKTOP_CLIENT_ID BRV_GOOGLE_DESKTOP_CLIENT_SECRET GTK_USE_PORTAL \
    GNOME_KEYRING_CONTROL FIREBASE_AUTH_EMULATOR_HOST
  export GTK_A11Y=none BRV_E2E_WORK="$work" BRV_API_BASE_URL="http://127.0.0.1:9"
  /usr/bin/python3 "$here/list_fixture.py" "$here/../tests/fixtures/marketplace.json" "$work/list.json" \
    52.2297 21.0122 "$total" "$clusters" "$per_cluster"
  start_xvfb "$work"
  cd "$work" || exit 1
}

# The programs of a build that the list benchmarks drive (sets bin, market
# and xtool), and the desktop tools they need; exits when one is missing.
need_list_programs() {  # $1 = build dir
  bin="$1/brivolta-provider"
  market="$1/tests/fake_marketplace/fake_marketplace"
  xtool="$1/tests/e2e/brv_e2e_x11_window"
  local f tool
  for f in "$bin" "$market" "$xtool"; do
    [ -x "$f" ] || { echo "missing $f"; exit 1; }
  done
  for tool in Xvfb dbus-run-session WebKitWebDriver gnome-keyring-daemon /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/setup)"; exit 1; }
  done
}
