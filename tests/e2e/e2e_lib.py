"""Shared pieces of the end-to-end scenarios: result lines, bounded polls,
a small W3C WebDriver client for WebKitWebDriver, the page's own command
call, the X11 window helper, the stand-in tray host, and the search for
copies of the program that belong to this run.

Every scenario runs inside run.sh: a private X server, a private D-Bus
session and a throw-away home; BRV_E2E_WORK names the run's folder.
"""
import base64
import json
import os
import select
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

WORK = os.environ.get("BRV_E2E_WORK", ".")
TITLE_PL = "Morvalisto! Dostawca"
TITLE_EN = "Morvalisto! Provider"
APP_ID = "pl.brivolta.provider.desktop"
# The application's name: the tray item's title in every state.
APP_NAME = "Morvalisto-Dostawca"
# Windows as the X11 helper finds them: window "main" by its role (its
# label); the program's windows by their class. Titles change with the
# language and are shared by other windows, so they identify nothing.
MAIN = "role:main"
PROGRAM_CLASS = "class:brivolta-provider"

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)
    if not ok:
        failures.append(name)
    return bool(ok)


def wait_for(predicate, timeout=30.0, step=0.1):
    """Polls until predicate() is truthy; returns its last value."""
    deadline = time.monotonic() + timeout
    value = predicate()
    while not value and time.monotonic() < deadline:
        time.sleep(step)
        value = predicate()
    return value


def stays(predicate, duration, step=0.1):
    """True when predicate() holds at every poll for `duration` seconds."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        if not predicate():
            return False
        time.sleep(step)
    return bool(predicate())


def says_ready(proc, timeout=30.0):
    """True once the stand-in service prints "ready" (bounded: it may hang or die)."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return bool(ready) and proc.stdout.readline().strip() == "ready"


def first_line(proc, timeout=30.0):
    """The first line a child prints on stdout, or None when none comes in time."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    if not ready:
        return None
    line = proc.stdout.readline()
    return line.strip() or None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(proc, timeout=10):
    """Ends a child this run started: SIGTERM, then SIGKILL when it lingers."""
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class WebDriver:
    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            return json.loads(e.read() or b"null")
        except OSError as e:
            # No answer in time, or the driver is gone: a failed command.
            return {"value": {"error": "no answer", "message": f"{method} {path}: {e}"}}

    def ready(self):
        try:
            return self.request("GET", "/status", timeout=2)["value"]["ready"]
        except (OSError, ValueError, KeyError, TypeError):
            return False

    def start(self, binary):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
        r = self.request("POST", "/session", caps, timeout=90)
        value = r.get("value", {})
        self.session = value.get("sessionId")
        return value

    def end(self):
        if self.session:
            try:
                self.request("DELETE", self.s(""), timeout=10)
            except OSError:
                pass
            self.session = None

    def s(self, path):
        return f"/session/{self.session}{path}"

    def title(self):
        return self.request("GET", self.s("/title"))["value"]

    def execute(self, script, args=None):
        return self.request("POST", self.s("/execute/sync"), {"script": script, "args": args or []})["value"]

    def execute_async(self, script, args=None):
        return self.request("POST", self.s("/execute/async"), {"script": script, "args": args or []})["value"]

    # Elements, found and used as a user would: typing and clicking go
    # through the web view's own input handling.
    def find(self, css):
        """The element id of the first match, or None."""
        value = self.request("POST", self.s("/element"), {"using": "css selector", "value": css}).get("value")
        return value.get(self.ELEMENT) if isinstance(value, dict) else None

    def find_xpath(self, xpath):
        value = self.request("POST", self.s("/element"), {"using": "xpath", "value": xpath}).get("value")
        return value.get(self.ELEMENT) if isinstance(value, dict) else None

    def text(self, element):
        value = self.request("GET", self.s(f"/element/{element}/text")).get("value")
        return value if isinstance(value, str) else None

    def displayed(self, element):
        return self.request("GET", self.s(f"/element/{element}/displayed")).get("value") is True

    def click(self, element):
        return self.request("POST", self.s(f"/element/{element}/click"), {}).get("value") is None

    def clear(self, element):
        return self.request("POST", self.s(f"/element/{element}/clear"), {}).get("value") is None

    def type(self, element, text):
        return self.request("POST", self.s(f"/element/{element}/value"), {"text": text}).get("value") is None

    # The web view answers a screenshot after its next repaint, and a page
    # at rest does not repaint: a 1 px mark in a corner, almost transparent
    # and toggled every 50 ms, keeps repaints coming until the picture is
    # taken.
    NUDGE_ON = """
const mark = document.createElement('div');
mark.id = '__e2e_repaint';
mark.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
document.body.appendChild(mark);
let odd = false;
window.__e2eRepaint = setInterval(() => {
  odd = !odd;
  mark.style.background = odd ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.02)';
}, 50);
"""
    NUDGE_OFF = "clearInterval(window.__e2eRepaint); document.getElementById('__e2e_repaint')?.remove();"

    def screenshot(self, path):
        """Writes the window's PNG to path; True when it was a PNG."""
        self.execute(self.NUDGE_ON)
        try:
            value = self.request("GET", self.s("/screenshot"), timeout=30).get("value")
        finally:
            self.execute(self.NUDGE_OFF)
        if not isinstance(value, str):
            return False
        data = base64.b64decode(value)
        with open(path, "wb") as f:
            f.write(data)
        return data.startswith(b"\x89PNG\r\n\x1a\n")


# Finds the page's own command call among the main module's exports (the one
# that answers "plugin:app|version") and keeps it as window.__e2eInvoke.
FIND_INVOKE = """
const done = arguments[arguments.length - 1];
(async () => {
  const src = document.querySelector('script[type=module]').src;
  const mod = await import(src);
  for (const f of Object.values(mod)) {
    if (typeof f !== 'function') continue;
    try {
      const p = f('plugin:app|version', {});
      if (!p || typeof p.then !== 'function') continue;
      const v = await Promise.race([p, new Promise((_, rej) => setTimeout(() => rej('slow'), 5000))]);
      if (v === '1.6.0') { window.__e2eInvoke = f; return true; }
    } catch (e) { /* not the call function */ }
  }
  return false;
})().then(done, e => done('error: ' + e));
"""

CALL = """
const [cmd, args, done] = arguments;
window.__e2eInvoke(cmd, args).then(v => done({ok: true, value: v}), e => done({ok: false, error: e}));
"""

PAGE_READY = ("return document.readyState === 'complete' && "
              "!!document.querySelector('script[type=module]') && !!window.__brv;")


def jsonl(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def tray_items(log):
    """The tray items registered so far, one per program (an item may register again)."""
    seen = []
    for entry in jsonl(log):
        if entry not in seen:
            seen.append(entry)
    return seen


def menu_shape(menu):
    return [(i["type"], i["label"], i["toggle_type"]) for i in (menu or {}).get("items", [])]


class Desktop:
    """The run's program, its X11 window helper and the stand-in tray host."""

    def __init__(self, program, xtool, fake_tray):
        self.program = program
        self.xtool = xtool
        self.fake_tray = fake_tray

    # `which` is MAIN, "id:<id>", "role:<role>", "class:<name>", or (older
    # scenarios) a title.
    def x_state(self, which=MAIN):
        return subprocess.run([self.xtool, "state", which], capture_output=True, text=True).stdout.strip()

    def x_close(self, which=MAIN):
        return subprocess.run([self.xtool, "close", which]).returncode == 0

    def x_title(self, which=MAIN):
        """The window's title ("" when there is no such window)."""
        return subprocess.run([self.xtool, "title", which], capture_output=True, text=True).stdout.rstrip("\n")

    def x_icons(self, which=MAIN):
        """The icon sizes the window carries in _NET_WM_ICON, e.g. ["16x16", "32x32"]."""
        out = subprocess.run([self.xtool, "icons", which], capture_output=True, text=True).stdout.split()
        return [] if out == ["none"] else out

    def x_windows(self):
        """Every top-level window: dicts with id, class, role, state, title."""
        out = subprocess.run([self.xtool, "list"], capture_output=True, text=True).stdout
        keys = ("id", "class", "role", "state", "title")
        return [dict(zip(keys, line.split("\t", 4))) for line in out.splitlines() if line]

    def x_dialog(self):
        """A mapped window of the program other than window "main" (a dialog), or None."""
        for w in self.x_windows():
            if "class:" + w["class"] == PROGRAM_CLASS and w["role"] != "main" and w["state"] == "mapped":
                return w
        return None

    def x_shows(self, which, title):
        """True when the window is mapped and carries `title`."""
        return self.x_state(which) == "mapped" and self.x_title(which) == title

    def tray_menu(self, item):
        """The tray item's properties and menu as the tray host reads them, or None."""
        r = subprocess.run(["/usr/bin/python3", self.fake_tray, "menu", item["bus"], item["path"]],
                           capture_output=True, text=True, timeout=30)
        return json.loads(r.stdout) if r.returncode == 0 else None

    def tray_click(self, item, label):
        return subprocess.run(["/usr/bin/python3", self.fake_tray, "click", item["bus"], item["path"], label],
                              timeout=30).returncode == 0

    def program_pids(self):
        """Running copies of the program started within this run (marked by BRV_E2E_WORK)."""
        mark = f"BRV_E2E_WORK={WORK}".encode()
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != os.path.realpath(self.program):
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                continue
        return pids

    def kill_leftovers(self):
        """Copies of the program that outlived their driver (a failed run)."""
        for pid in self.program_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
