"""The new-jobs list in the real window, driven through WebKitWebDriver
against the loopback fake marketplace serving a generated fixture of
`TOTAL` requests: the time from the "requests_list" reply to the painted
list, and the process tree's PSS on the sign-in screen and with the list
shown. Runs inside list_window.sh (private X server, D-Bus session and home;
BRV_E2E_WORK names the run's folder). A benchmark, not a test.

Usage: list_window.py <program> <x11_window helper> <fake_marketplace> <fixture> <lib.sh>
                      <starts> <visits> <settle seconds> <cards> <requests> <results file>
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from bench_steps import Failed, log, need  # noqa: E402
from e2e_lib import (CALL, FIND_INVOKE, PAGE_READY, WORK, Desktop, WebDriver, first_line,  # noqa: E402
                     free_port, stop, wait_for)

PROGRAM, XTOOL, MARKET, FIXTURE, LIB = sys.argv[1:6]
STARTS, REFRESHES = int(sys.argv[6]), int(sys.argv[7])
SETTLE = float(sys.argv[8])
CARDS = int(sys.argv[9])
TOTAL = int(sys.argv[10])
RESULTS = sys.argv[11]
# The visit after which the list's memory should stay level.
FIFTH = 5
if REFRESHES <= FIFTH:
    sys.exit(f"list_window.py: needs more than {FIFTH} visits after the first, got {REFRESHES}")
EMAIL = "provider@example.com"
PASSWORD = "secret123"
BASE = {"base_latitude": 52.2297, "base_longitude": 21.0122, "radius_km": 50}
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "list_clock.js"), encoding="utf-8") as f:
    UNTIL_PAINTED = f.read()

# The clock's start, as list_paint.mjs takes it: the moment the reply
# reaches the page. The page's bridge decodes every reply with JSON.parse
# first thing in window.__brv.resolve; the reply that decodes to the whole
# list starts the clock.
CLOCK_START = """
const total = arguments[0];
if (!window.__bench) {
  window.__bench = { t0: null };
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const start = performance.now();
    const value = parse.call(this, text, reviver);
    if (Array.isArray(value) && value.length === total) window.__bench.t0 = start;
    return value;
  };
}
return true;
"""
ARM = """
window.__bench.t0 = null;
window.__listPainted = null;
(%s)(arguments[0]).then((v) => { window.__listPainted = v; });
""" % UNTIL_PAINTED

desktop = Desktop(PROGRAM, XTOOL, None)


def tree_memory(pid, what):
    """The tree's (PSS, anonymous and shared-memory PSS) in KiB, as lib.sh counts them; each process goes to the log."""
    out = subprocess.run(["bash", "-c", 'source "$1"; tree_pss_each "$2"', "_", LIB, str(pid)],
                         capture_output=True, text=True, check=True).stdout
    each = [(int(pss), int(own), name) for pss, own, name in (line.split(" ", 2) for line in out.splitlines())
            if int(pss)]
    log(f"  {what}: " + ", ".join(f"{name} {pss} KiB ({own} own)" for pss, own, name in each))
    return sum(e[0] for e in each), sum(e[1] for e in each)


class Window:
    def __init__(self, wd):
        self.wd = wd

    def call(self, cmd, args=None):
        return self.wd.execute_async(CALL, [cmd, args or {}])

    def shown(self, css):
        element = self.wd.find(css)
        return element if element and self.wd.displayed(element) else None

    def button(self, label, scope="//*[@id='root']"):
        element = self.wd.find_xpath(f'{scope}//button[normalize-space(.)="{label}"]')
        return element if element and self.wd.displayed(element) else None

    def press(self, label, scope="//*[@id='root']"):
        element = need(f"button {label!r}", wait_for(lambda: self.button(label, scope), 20))
        need(f"click on {label!r}", self.wd.click(element))


def one_start(wd):
    """One start: memory on the sign-in screen, with the list, at the fifth visit, after the visits (each
    (PSS, own) KiB), [paint ms], [in-document ms], cards rendered."""
    need("session started", wd.start(PROGRAM) and wd.session)
    need("page loaded with its bridge", wait_for(lambda: wd.execute(PAGE_READY), 30))
    need("page's command call found", wd.execute_async(FIND_INVOKE) is True)
    w = Window(wd)
    email = need("sign-in form", wait_for(lambda: w.shown(".login-view input[type=email]"), 30))
    password = need("password field", w.shown(".login-view input[type=password]"))
    pids = need("the program's process", wait_for(desktop.program_pids, 10))
    need("one copy of the program", len(pids) == 1)
    pid = pids[0]
    time.sleep(SETTLE)  # the page finishes loading, as startup.sh waits
    signin_kb = tree_memory(pid, "sign-in screen")

    wd.type(email, EMAIL)
    wd.type(password, PASSWORD)
    w.press("Zaloguj", "//*[contains(@class,'login-view')]")
    need("signed in to the new jobs", wait_for(lambda: w.shown("[data-screen=list]"), 30))
    got = w.call("settings_get")
    need(f"settings_get: {got}", got.get("ok"))
    got = w.call("settings_set", {"settings": dict(got["value"], **BASE)})
    need(f"settings_set: {got}", got.get("ok"))
    need("clock start installed", wd.execute(CLOCK_START, [TOTAL]))

    paint, dom = [], []
    list_kb = fifth_kb = None
    rendered = 0
    # The list screen loads on each visit: away to the settings and back.
    for i in range(REFRESHES + 1):
        w.press("Ustawienia", "//*[@data-screen='list']")
        need("settings shown", wait_for(lambda: w.shown("[data-screen=settings]"), 20))
        wd.execute(ARM, [CARDS])
        w.press("← Wróć", "//*[@data-screen='settings']")
        got = need(f"list of {CARDS} cards painted",
                   wait_for(lambda: wd.execute("return window.__listPainted;"), 60))
        in_dom, ms, rendered = got
        need(f"the clock started at the reply ({got})", isinstance(ms, (int, float)) and ms == ms)
        if i == 0:
            # the first visit warms the caches, as in list_paint.mjs; the memory with the list shown
            time.sleep(SETTLE)
            list_kb = tree_memory(pid, "list shown")
        else:
            paint.append(ms)
            dom.append(in_dom)
        log(f"  visit {i}: {rendered} cards in the document {in_dom:.1f} ms, painted {ms:.1f} ms")
        if i == FIFTH:
            # what the first visits fill once (caches, the script engine's
            # code) is in by now; memory that still grows after this is kept
            # per visit
            time.sleep(SETTLE)
            fifth_kb = tree_memory(pid, f"at visit {FIFTH}")
        elif i > 0:
            tree_memory(pid, f"visit {i}")
    time.sleep(SETTLE)
    after_kb = tree_memory(pid, f"at visit {REFRESHES}")

    # Signed out, the next start shows the sign-in screen again.
    w.press("Wyloguj", "//*[@data-screen='list']")
    need("signed out", wait_for(lambda: w.shown(".login-view input[type=email]"), 30))
    wd.end()
    if not wait_for(lambda: not desktop.program_pids(), 15):
        desktop.kill_leftovers()
        need("the program ended", wait_for(lambda: not desktop.program_pids(), 10))
    return signin_kb, list_kb, fifth_kb, after_kb, paint, dom, rendered


def main():
    procs = []
    driver = None
    wd = None
    try:
        keyring_log = open(os.path.join(WORK, "keyring.log"), "w")
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=keyring_log, stderr=subprocess.STDOUT)
        procs.append(keyring)
        keyring.stdin.write(b"brv-bench-keyring")
        keyring.stdin.close()

        market_log = open(os.path.join(WORK, "market.log"), "w")
        market = subprocess.Popen([MARKET, "--port", "0", "--fixture", FIXTURE], stdout=subprocess.PIPE,
                                  stderr=market_log, text=True)
        procs.append(market)
        port = need("fake marketplace listening", first_line(market, 30))
        env = dict(os.environ, BRV_API_BASE_URL=f"http://127.0.0.1:{port}",
                   FIREBASE_AUTH_EMULATOR_HOST=f"127.0.0.1:{port}")
        driver_port = free_port()
        driver_log = open(os.path.join(WORK, "driver.log"), "w")
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={driver_port}"], env=env, stdout=driver_log,
                                  stderr=subprocess.STDOUT)
        wd = WebDriver(driver_port)
        need("driver ready", wait_for(wd.ready, 30))

        signin, shown, fifth, after, paint, dom = [], [], [], [], [], []
        rendered = 0
        for n in range(STARTS):
            log(f"start {n + 1}/{STARTS}")
            s, l, f5, a, p, d, rendered = one_start(wd)
            signin.append(s)
            shown.append(l)
            fifth.append(f5)
            after.append(a)
            paint += p
            dom += d
    except Failed as e:
        log(f"failed: {e}")
        for name in ("driver.log", "market.log"):
            path = os.path.join(WORK, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    log(f"--- {name} (tail) ---\n" + f.read()[-3000:])
        return 1
    finally:
        if wd is not None:
            wd.end()
        if driver is not None:
            stop(driver)
        desktop.kill_leftovers()
        for p in reversed(procs):
            stop(p)

    # The figures go to a file: the session's services also write to stdout.
    lines = []

    def say(line):
        lines.append(line)

    med = statistics.median
    paint_ms = med(paint)
    say(f"{'':44} {'median':>9} {'min':>9} {'max':>9} {'goal':>7}")
    say(f"{'reply → painted list, ms':44} {paint_ms:9.1f} {min(paint):9.1f} {max(paint):9.1f} {'< 150':>7}"
        f"  {'met' if paint_ms < 150 else 'MISSED'}")
    say(f"{'reply → cards in the document, ms':44} {med(dom):9.1f} {min(dom):9.1f} {max(dom):9.1f}")
    for k, kind in ((0, "tree PSS"), (1, "tree PSS without mapped files")):
        before, with_list, at5, later = ([m[k] / 1024 for m in ms] for ms in (signin, shown, fifth, after))
        growth = [b - a for a, b in zip(before, with_list)]
        kept = [b - a for a, b in zip(at5, later)]
        say(f"{kind}, MiB:")
        say(f"{'  on the sign-in screen':44} {med(before):9.1f} {min(before):9.1f} {max(before):9.1f}")
        say(f"{'  with the list shown':44} {med(with_list):9.1f} {min(with_list):9.1f} {max(with_list):9.1f}")
        say(f"{'  growth over the sign-in screen':44} {med(growth):9.1f} {min(growth):9.1f} {max(growth):9.1f}"
            f" {'< 30':>7}  {'met' if med(growth) < 30 else 'MISSED'}")
        say(f"{f'  at visit {FIFTH}':44} {med(at5):9.1f} {min(at5):9.1f} {max(at5):9.1f}")
        say(f"{f'  at visit {REFRESHES}':44} {med(later):9.1f} {min(later):9.1f} {max(later):9.1f}")
        say(f"{f'  growth from visit {FIFTH} to visit {REFRESHES}':44} {med(kept):9.1f} {min(kept):9.1f}"
            f" {max(kept):9.1f} {'< 10':>7}  {'met' if med(kept) < 10 else 'MISSED'}")
    say(f"{TOTAL} requests, {CARDS} cards, {rendered} rendered at once; {STARTS} starts, "
        f"paint over {len(paint)} visits (the first visit of each start warms up); "
        f"memory {SETTLE:g} s after the list was painted")
    say("paint ms: " + " ".join(f"{x:.1f}" for x in paint))
    say("PSS KiB, sign-in / list: " + " ".join(f"{a[0]}/{b[0]}" for a, b in zip(signin, shown)))
    with open(RESULTS, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


sys.exit(main())
