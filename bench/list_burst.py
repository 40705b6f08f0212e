"""A burst of new requests against the open new-jobs list in the real window
(see list_burst.sh): the program signs in through its form, goes online and
shows the list of `TOTAL` pending requests; the fake marketplace then
announces every one of them on the live feed at once. Runs inside
list_burst.sh (private X server, D-Bus session and home; BRV_E2E_WORK names
the run's folder). A benchmark, not a test.

Usage: list_burst.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                     <fake_marketplace> <fixture> <starts> <requests> <results file>
"""
import json
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from bench_steps import Failed, log, need  # noqa: E402
from e2e_lib import Services, failures, sign_in_by_form, wait_for  # noqa: E402

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE = sys.argv[1:7]
STARTS = int(sys.argv[7])
TOTAL = int(sys.argv[8])
RESULTS = sys.argv[9]
EMAIL = "provider@example.com"
PASSWORD = "secret123"
BASE = {"base_latitude": 52.2297, "base_longitude": 21.0122, "radius_km": 50}
TICK = os.sysconf("SC_CLK_TCK")
SAMPLE_S = 0.25
QUIET_MS = 1500  # no announcement and no list reply for this long, and no load running: settled

# The page's view of the burst. The bridge decodes every answer and event
# with JSON.parse first thing; announcements and list replies are told apart
# by what they decode to. A 50 ms timer records how late it fires.
WATCH = """
const total = arguments[0];
if (!window.__burst) {
  const b = (window.__burst = { events: 0, first: null, lastEvent: null, lists: 0, lastList: null, lag: 0 });
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const value = parse.call(this, text, reviver);
    const now = performance.now();
    if (Array.isArray(value) && value.length === total) {
      b.lists += 1;
      b.lastList = now;
    } else if (value && value.event === 'request:new') {
      b.events += 1;
      if (b.first === null) b.first = now;
      b.lastEvent = now;
    }
    return value;
  };
  let due = performance.now() + 50;
  setInterval(() => {
    const now = performance.now();
    b.lag = Math.max(b.lag, now - due);
    due = now + 50;
  }, 50);
}
Object.assign(window.__burst, { events: 0, first: null, lastEvent: null, lists: 0, lastList: null, lag: 0 });
return true;
"""
STATE = """
const b = window.__burst;
const loading = [...document.querySelectorAll('[data-screen=list] main p')].some((p) => p.textContent === 'Ładowanie…');
return Object.assign({ now: performance.now(), loading }, b);
"""


def cpu_ticks(pid):
    """utime + stime of one process, in clock ticks (0 once it is gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


def web_process(pid):
    """The web process among the program's children."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if name.startswith("WebKitWebProces") and int(stat.rsplit(")", 1)[1].split()[1]) == pid:
            return int(entry)
    return None


class CpuSampler(threading.Thread):
    """The highest share of a core each process used over any sample interval."""

    def __init__(self, pids):
        super().__init__(daemon=True)
        self.pids = pids
        self.peak = {p: 0.0 for p in pids}
        self.done = threading.Event()

    def run(self):
        last = {p: cpu_ticks(p) for p in self.pids}
        at = time.monotonic()
        while not self.done.wait(SAMPLE_S):
            now = time.monotonic()
            for p in self.pids:
                ticks = cpu_ticks(p)
                self.peak[p] = max(self.peak[p], (ticks - last[p]) / TICK / (now - at))
                last[p] = ticks
            at = now


def one_start(services, ids, n):
    app = need("program started", services.start(f"burst{n}"))
    need("signed in to the new jobs", sign_in_by_form(app, EMAIL, PASSWORD))
    got = app.call("settings_get")
    need(f"settings_get: {got}", got.get("ok"))
    got = app.call("settings_set", {"settings": dict(got["value"], **BASE)})
    need(f"settings_set: {got}", got.get("ok"))
    got = app.call("online_set", {"online": True})
    need(f"online_set: {got}", got == {"ok": True, "value": True})
    need("the feed connects",
         wait_for(lambda: app.call("ws_status").get("value", {}).get("status") == "connected", 30))
    # The list as the user sees it: loaded once for the new base.
    need("Refresh pressed", app.press("Odśwież", "//*[@data-screen='list']"))
    need("list shown", wait_for(lambda: app.wd.find("[data-card]"), 60))
    pids = need("the program's process", wait_for(services.desktop.program_pids, 10))
    ui = pids[0]
    web = need("the web process", web_process(ui))
    need("page watch installed", app.wd.execute(WATCH, [TOTAL]))
    time.sleep(1)
    lists_before = len(services.market.requests("GET /api/v1/service-requests?"))
    offers_before = len(services.market.requests("GET /api/v1/offers"))
    need("page watch reset", app.wd.execute(WATCH, [TOTAL]))
    cpu_before = {p: cpu_ticks(p) for p in (ui, web)}
    sampler = CpuSampler([ui, web])
    sampler.start()

    for request_id in ids:
        services.market.push({"type": "assistance_request.new", "data": {"assistance_request_id": request_id}})

    def settled():
        s = app.wd.execute(STATE)
        if not s or s["events"] < len(ids) or s["loading"]:
            return None
        last = max(s["lastEvent"], s["lastList"] or 0)
        return s if s["now"] - last > QUIET_MS else None

    state = need("every announcement reached the page and the list settled", wait_for(settled, 300, 0.2))
    sampler.done.set()
    sampler.join()
    cpu = {p: (cpu_ticks(p) - cpu_before[p]) / TICK for p in (ui, web)}
    result = {
        "events": state["events"],
        "page_lists": state["lists"],
        "market_lists": len(services.market.requests("GET /api/v1/service-requests?")) - lists_before,
        "market_offers": len(services.market.requests("GET /api/v1/offers")) - offers_before,
        "announce_ms": state["lastEvent"] - state["first"],
        "settle_ms": max(state["lastEvent"], state["lastList"] or 0) - state["first"],
        "ui_cpu_s": cpu[ui],
        "ui_peak": sampler.peak[ui],
        "web_cpu_s": cpu[web],
        "web_peak": sampler.peak[web],
        "lag_ms": state["lag"],
    }
    log(f"  start {n}: " + json.dumps(result))

    # Signed out, the next start shows the sign-in form again.
    got = app.call("auth_logout")
    need(f"auth_logout: {got}", got.get("ok"))
    app.close()
    if not wait_for(lambda: not services.desktop.program_pids(), 15):
        services.desktop.kill_leftovers()
    return result


def main():
    with open(FIXTURE, encoding="utf-8") as f:
        ids = [r["id"] for r in json.load(f)["service_requests"]][:TOTAL]
    runs = []
    with Services(PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE, feed_stdin=True) as services:
        try:
            need("services up", services.ready)
            for n in range(1, STARTS + 1):
                log(f"start {n}/{STARTS}")
                runs.append(one_start(services, ids, n))
        except Failed as e:
            log(f"failed: {e}")
            failures.append(str(e))
            return 1

    med = statistics.median
    rows = [
        ("announcements reaching the page", "events", "{:.0f}"),
        ('"requests_list" replies reaching the page', "page_lists", "{:.0f}"),
        ("list fetches at the marketplace", "market_lists", "{:.0f}"),
        ("offers fetches at the marketplace", "market_offers", "{:.0f}"),
        ("first → last announcement, ms", "announce_ms", "{:.0f}"),
        ("first announcement → list settled, ms", "settle_ms", "{:.0f}"),
        ("UI process CPU, s", "ui_cpu_s", "{:.2f}"),
        ("UI process peak, cores", "ui_peak", "{:.2f}"),
        ("web process CPU, s", "web_cpu_s", "{:.2f}"),
        ("web process peak, cores", "web_peak", "{:.2f}"),
        ("page timer lateness, worst, ms", "lag_ms", "{:.0f}"),
    ]
    lines = [f"{'':44} {'median':>9} {'min':>9} {'max':>9}"]
    for label, key, fmt in rows:
        values = [r[key] for r in runs]
        lines.append(f"{label:44} " + " ".join(f"{fmt.format(v):>9}" for v in (med(values), min(values), max(values))))
    lines.append(f"{len(ids)} announcements on the live feed at once, {STARTS} starts; CPU sampled every {SAMPLE_S} s; "
                 f"settled: every announcement in, no load running and nothing for {QUIET_MS} ms")
    with open(RESULTS, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


sys.exit(main())
