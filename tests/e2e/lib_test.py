"""The end-to-end library's own promise, which every scenario relies on:

1. a start of the program whose driver dies is still ended, by its process
   id, with its WebKit helpers, when the start is closed;
2. a start that finds an earlier copy still running (which would take the
   start over: one instance per desktop) reports it as a failure, ends that
   copy, and runs a copy of its own;
3. a check's line reaches the results file whole, even right after another
   process of the session left its own output without a line end.

Started by run.sh (scenario "lib") inside a private X server and D-Bus session.

Usage: lib_test.py <program> <x11_window helper>
"""
import os
import signal
import subprocess
import sys

from e2e_lib import (APP_ID, PATIENCE, WORK, Program, alive, check, failures, finish, process_tree,
                     program_pids, wait_for)

PROGRAM = sys.argv[1]


def instance_name_owned():
    """True while a copy of the program holds the single-instance name on the run's session bus."""
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", f"string:{APP_ID}"],
                       capture_output=True, text=True, timeout=PATIENCE)
    return "boolean true" in r.stdout


def all_gone(pids):
    return not any(alive(p) for p in pids)


def driver_dies(env):
    run = Program("first", PROGRAM, env)
    try:
        if not run.start():
            return
        tree = process_tree(run.pid)
        check("the program runs with its WebKit helpers", len(tree) > 1, tree)
        os.kill(run.driver.pid, signal.SIGKILL)
        run.driver.wait()
        # The case to cover: a driver gone while its program runs on.
        check("the program outlives its killed driver", alive(run.pid), tree)
    finally:
        run.close()
    check("closing the start ends the program and its helpers", wait_for(lambda: all_gone(tree)),
          [p for p in tree if alive(p)])
    check("the single-instance name is free again", wait_for(lambda: not instance_name_owned()))


def earlier_copy_left(env):
    earlier = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not check("an earlier copy holds the single-instance name", wait_for(instance_name_owned)):
            return
        run = Program("second", PROGRAM, env)
        try:
            reported_from = len(failures)
            started = run.start()
            reported = failures[reported_from:]
            # The failure is this check's to judge.
            del failures[reported_from:]
            print("(the FAIL line above is the one expected here)", flush=True)
            check("the start reports the earlier copy", reported == ["second: no copy of the program left "
                                                                     "running from before"], reported)
            check("the earlier copy was ended", not alive(earlier.pid))
            check("the start runs a copy of its own", started and run.pid not in (None, earlier.pid),
                  (started, run.pid, earlier.pid))
            got = run.call("plugin:app|version") if started else None
            check("its page answers through the bridge", got == {"ok": True, "value": "1.6.0"}, got)
            tree = process_tree(run.pid) if run.pid else []
        finally:
            run.close()
        check("closing that start ends it with its helpers", wait_for(lambda: all_gone(tree)),
              [p for p in tree if alive(p)])
    finally:
        if earlier.poll() is None:
            earlier.kill()
        earlier.wait()


def check_lines_keep_a_stream_of_their_own():
    results, name = os.path.join(WORK, "results-probe"), "a check printed after an unended line"
    saved = os.environ.get("BRV_E2E_RESULTS")
    os.environ["BRV_E2E_RESULTS"] = results
    try:
        # What gnome-keyring prints when the session starts it.
        subprocess.run(["printf", "discover_other_daemon: 0"], check=True)
        check(name, True)
    finally:
        if saved is None:
            del os.environ["BRV_E2E_RESULTS"]
        else:
            os.environ["BRV_E2E_RESULTS"] = saved
    lines = open(results, encoding="utf-8").read() if os.path.exists(results) else None
    check("its line reaches the results file whole", lines == f"ok   {name}\n", lines)


def main():
    check_lines_keep_a_stream_of_their_own()
    env = dict(os.environ)
    driver_dies(env)
    earlier_copy_left(env)
    check("no copy of the program left at the end", not program_pids(PROGRAM), program_pids(PROGRAM))


main()
finish()
