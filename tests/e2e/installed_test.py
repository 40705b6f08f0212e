"""The installed program, started from its install prefix: window "main"
shows with its page, the app-information commands report the package, and
the start-at-login entry it writes starts the installed executable with
"--minimized" and is a valid desktop entry.

Started by run.sh (scenario "installed") inside a private X server and D-Bus
session with a throw-away home.

Usage: installed_test.py <installed program> <x11_window helper> <fake_tray_host.py>
"""
import os
import shlex
import subprocess
import sys

from e2e_lib import (APP_ID, CALL, FIND_INVOKE, PAGE_READY, TITLE_PL, Desktop, WORK, WebDriver, check, failures,
                     free_port, wait_for)

PROGRAM, XTOOL, FAKE_TRAY = sys.argv[1:4]


def exec_argv(entry):
    """The Exec key of a desktop entry's main group, split as the desktop splits it."""
    with open(entry, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Exec="):
                return shlex.split(line[len("Exec="):].rstrip("\n"))
    return None


def main():
    desktop = Desktop(PROGRAM, XTOOL, FAKE_TRAY)
    port = free_port()
    driver_log = open(os.path.join(WORK, "driver.log"), "w")
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=driver_log, stderr=subprocess.STDOUT)
    wd = WebDriver(port)
    try:
        check("driver ready", wait_for(wd.ready))
        value = wd.start(PROGRAM)
        check("installed program started", wd.session is not None, value)
        if wd.session is None:
            return
        check("window main is shown with its title", wait_for(lambda: desktop.x_state(TITLE_PL) == "mapped"),
              desktop.x_state(TITLE_PL))
        check("page loaded with its bridge", wait_for(lambda: wd.execute(PAGE_READY)))
        check("bridge call function found", wd.execute_async(FIND_INVOKE) is True)

        def call(cmd, args=None):
            return wd.execute_async(CALL, [cmd, args or {}])

        for cmd, want in (("plugin:app|name", "Morvalisto-Dostawca"), ("plugin:app|version", "1.6.0"),
                          ("plugin:app|identifier", APP_ID), ("plugin:app|bundle_type", None)):
            got = call(cmd)
            check(f"{cmd} reports the package", got == {"ok": True, "value": want}, got)

        entry = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", APP_ID + ".desktop")
        got = call("plugin:autostart|enable")
        check("start at login switched on", got == {"ok": True, "value": None}, got)
        if os.path.exists(entry):
            argv = exec_argv(entry)
            check("start-at-login entry starts the installed executable",
                  argv == [os.path.realpath(PROGRAM), "--minimized"], argv)
            r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            check("start-at-login entry is a valid desktop entry", r.returncode == 0, r.stdout + r.stderr)
        else:
            check("start-at-login entry written", False, entry)
        got = call("plugin:autostart|disable")
        check("start at login switched off", got == {"ok": True, "value": None} and not os.path.exists(entry), got)
    finally:
        wd.end()
        if driver.poll() is None:
            driver.terminate()
        try:
            driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            driver.kill()
            driver.wait()
        desktop.kill_leftovers()
        driver_log.close()
        if failures:
            with open(os.path.join(WORK, "driver.log")) as f:
                sys.stdout.write("--- driver log (tail) ---\n" + f.read()[-4000:])


main()
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
