"""Shared pieces of the end-to-end scenarios: result lines, bounded polls,
a small W3C WebDriver client for WebKitWebDriver, the page's own command
call, the X11 window helper, the stand-in tray host, the search for copies
of the program that belong to this run, and the services a scenario against
the fake marketplace runs with (`Services`, each start of the program a
`Program`).

Every scenario runs inside run.sh: a private X server, a private D-Bus
session and a throw-away home; BRV_E2E_WORK names the run's folder.

Waits are for what the program shows or reports, bounded by PATIENCE: a net
that turns a hang into a failure, long enough that no load of a shared
machine reaches it. Each start of the program is ended by its process id,
with its WebKit helpers, whatever became of its driver; a start that finds
an earlier copy still running fails and ends that copy first, so that the
start is not handed over to it.
"""
import base64
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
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

# The bound of every wait for the program (seconds): only a hang reaches it.
PATIENCE = 120.0

failures = []


def check(name, ok, detail=""):
    """Prints the check's line; when BRV_E2E_RESULTS names a file, appends the line there too, on a
    stream of its own: services sharing the output (gnome-keyring prints "discover_other_daemon: 0"
    with no line end) can glue their text to the front of a printed line."""
    line = ("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}")
    print(line, flush=True)
    results = os.environ.get("BRV_E2E_RESULTS")
    if results:
        with open(results, "a", encoding="utf-8") as f:
            f.write(line.replace("\n", " ") + "\n")
    if not ok:
        failures.append(name)
    return bool(ok)


def wait_for(predicate, timeout=PATIENCE, step=0.1):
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


def says_ready(proc, timeout=PATIENCE):
    """True once the stand-in service prints "ready" (bounded: it may hang or die)."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return bool(ready) and proc.stdout.readline().strip() == "ready"


def first_line(proc, timeout=PATIENCE):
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


def _stat_fields(pid):
    """The fields of /proc/<pid>/stat after the name (state first), or None when pid is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return None
    # The name may hold blanks and parentheses: the fields follow its last ')'.
    return stat[stat.rindex(b")") + 2:].split()


def alive(pid):
    """True while the process runs (a zombie has ended)."""
    fields = _stat_fields(pid)
    return fields is not None and fields[0] != b"Z"


def process_tree(pid):
    """pid and every process below it, parents first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = _stat_fields(entry)
            if fields:
                children.setdefault(int(fields[1]), []).append(int(entry))
    tree = [pid]
    for p in tree:  # grows while it is walked
        tree.extend(children.get(p, []))
    return tree


def program_pids(program):
    """Running copies of the program started within this run (marked by BRV_E2E_WORK)."""
    mark = f"BRV_E2E_WORK={WORK}".encode()
    target = os.path.realpath(program)
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != target or not alive(entry):
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


def end_programs(pids):
    """Kills each process with everything below it (the program's WebKit helpers); True once all are gone.

    The tree is read before the first kill: a helper whose parent died would
    no longer be found below it.
    """
    doomed = [p for pid in pids for p in process_tree(pid)]
    for pid in doomed:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return bool(wait_for(lambda: not any(alive(p) for p in doomed)))


class WebDriver:
    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None, timeout=PATIENCE + 30):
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
        r = self.request("POST", "/session", caps)
        value = r.get("value", {})
        self.session = value.get("sessionId")
        if self.session:
            # A script's answer (the page's command calls) may take as long as
            # any other wait; the driver's own default is 30 s.
            self.request("POST", self.s("/timeouts"), {"script": int(PATIENCE * 1000)})
        return value

    def end(self):
        if self.session:
            self.request("DELETE", self.s(""), timeout=30)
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

    def value(self, element):
        return self.execute("return arguments[0].value;", [{self.ELEMENT: element}])

    def holds(self, element, text):
        """Whether a field holds text as typed. A number field reads an entry it cannot read
        ("abc", "12,50") as empty, with validity.badInput set; an empty field has neither."""
        return self.execute(
            "const el = arguments[0], text = arguments[1];"
            "if (el.type !== 'number' || text === '' || el.value !== '') return el.value === text;"
            "return el.validity.badInput;", [{self.ELEMENT: element}, text])

    def retype(self, element, text):
        """Replaces a field's text by keys (select all, delete, type), as a user does: unlike the
        driver's clear, each key is an input event, so the page's own state follows; a render
        that puts the old text back in between is caught and the keys are sent again."""
        for _ in range(3):
            self.type(element, "\ue009a\ue000\ue003")  # ctrl+A, release, Backspace
            if not wait_for(lambda: self.holds(element, ""), 10):
                continue
            self.type(element, text)
            if wait_for(lambda: self.holds(element, text), 10):
                return True
        return False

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
            value = self.request("GET", self.s("/screenshot")).get("value")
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
      if (await p === '1.6.0') { window.__e2eInvoke = f; return true; }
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
                           capture_output=True, text=True, timeout=PATIENCE)
        return json.loads(r.stdout) if r.returncode == 0 else None

    def tray_click(self, item, label):
        return subprocess.run(["/usr/bin/python3", self.fake_tray, "click", item["bus"], item["path"], label],
                              timeout=PATIENCE).returncode == 0

    def program_pids(self):
        """Running copies of the program started within this run."""
        return program_pids(self.program)

    def kill_leftovers(self):
        """Ends copies of the program that outlived their driver (a failed run), with their helpers."""
        return end_programs(self.program_pids())


def secrets_on_bus():
    """True once the keyring daemon owns the Secret Service name on the run's session bus."""
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                       capture_output=True, text=True, timeout=PATIENCE)
    return "boolean true" in r.stdout


def xpath_text(text):
    """An XPath string literal for text (which holds no double quote)."""
    return f'"{text}"'


class Market:
    """The fake marketplace program; its request log (one "METHOD target" a line) in market.log."""

    def __init__(self, binary, fixture, feed_stdin=False):
        self.fixture = fixture
        self.log_path = os.path.join(WORK, "market.log")
        self.log = open(self.log_path, "w")
        args = [binary, "--port", "0", "--fixture", fixture] + (["--feed-stdin"] if feed_stdin else []) + ["--log"]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE if feed_stdin else None, stdout=subprocess.PIPE,
                                     stderr=self.log, text=True)
        line = first_line(self.proc, 30)
        self.port = int(line) if line and line.isdigit() else None
        self.origin = f"http://127.0.0.1:{self.port}"

    def requests(self, needle):
        """Lines of the request log holding `needle`."""
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return [line.strip() for line in f if needle in line]

    def push(self, message):
        """One feed frame (with --feed-stdin)."""
        self.proc.stdin.write(json.dumps(message, ensure_ascii=False) + "\n")
        self.proc.stdin.flush()

    def http(self, method, path, body=None, token=None):
        """(status, JSON answer) of one request of the test's own, beside the program's."""
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=PATIENCE) as r:
                return r.status, json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def id_token(self, email, password):
        """An identity token of the test's own for the account, or None."""
        with open(self.fixture, encoding="utf-8") as f:
            key = json.load(f)["firebase_config"]["apiKey"]
        status, reply = self.http("POST", f"/v1/accounts:signInWithPassword?key={key}",
                                  {"email": email, "password": password, "returnSecureToken": True})
        return reply.get("idToken") if status == 200 else None


# Keeps every text the page's message line shows, in order, in
# window.__e2eToasts: a message goes away after a few seconds, which a busy
# machine may spend between two looks.
RECORD_TOASTS = """
if (!window.__e2eToasts) {
  window.__e2eToasts = [];
  const look = () => {
    for (const e of document.querySelectorAll('[role=status]')) {
      const text = e.textContent;
      if (text && window.__e2eToasts[window.__e2eToasts.length - 1] !== text) window.__e2eToasts.push(text);
    }
  };
  new MutationObserver(look).observe(document.body, {childList: true, subtree: true, characterData: true});
  look();
}
"""


class Program:
    """One start of the program through its own WebKitWebDriver (its log: driver-<name>.log),
    with the ways a user finds and uses the page's controls."""

    def __init__(self, name, program, env):
        self.name = name
        self.program = program
        self.pid = None
        self.port = free_port()
        self.log = open(os.path.join(WORK, f"driver-{name}.log"), "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=self.log,
                                       stderr=subprocess.STDOUT)
        self.wd = WebDriver(self.port)

    def start(self):
        """Driver ready, session started, the page loaded and its command call found.

        A copy of the program still running from before would take this start
        over (one instance per desktop): it fails the check and is ended first.
        """
        left = program_pids(self.program)
        if not check(f"{self.name}: no copy of the program left running from before", not left, left):
            check(f"{self.name}: the copy left from before ended", end_programs(left), left)
        if not check(f"{self.name}: driver ready", wait_for(self.wd.ready)):
            return False
        value = self.wd.start(self.program)
        if not check(f"{self.name}: session started", self.wd.session is not None, value):
            return False
        self.pid = self._started_program()
        check(f"{self.name}: the driver's program found", self.pid is not None, process_tree(self.driver.pid))
        ready = wait_for(lambda: self.wd.execute(PAGE_READY))
        check(f"{self.name}: page loaded with its bridge", ready)
        return check(f"{self.name}: bridge call function found",
                     ready and self.wd.execute_async(FIND_INVOKE) is True) and bool(ready)

    def _started_program(self):
        """The process id of the program the driver started, or None."""
        mine = set(process_tree(self.driver.pid))
        return next((pid for pid in program_pids(self.program) if pid in mine), None)

    def close(self):
        """Ends the session, the driver, and the program with its helpers by their process ids; again a no-op.

        Closing the session's window only hides the program to the tray, and
        a failed driver may leave it running: the program is always killed.
        """
        if self.pid is None and self.driver.poll() is None:
            # A start that failed half-way may still have started the program.
            self.pid = self._started_program()
        tree = process_tree(self.pid) if self.pid is not None else []
        self.wd.end()
        stop(self.driver)
        end_programs(tree)
        self.pid = None
        if not self.log.closed:
            self.log.close()

    def record_toasts(self):
        """From now on, every message the page shows is kept for toasts()."""
        self.wd.execute(RECORD_TOASTS)

    def toasts(self):
        """The messages shown since record_toasts(), in order."""
        return self.wd.execute("return window.__e2eToasts || [];") or []

    def call(self, cmd, args=None):
        return self.wd.execute_async(CALL, [cmd, args or {}])

    def shown(self, css):
        """The element when it is on the page and displayed, else None."""
        element = self.wd.find(css)
        return element if element and self.wd.displayed(element) else None

    def text_of(self, css):
        element = self.wd.find(css)
        return self.wd.text(element) if element else None

    def content(self, css):
        """The element's whole text, including parts cut to one line (which the driver's text leaves out)."""
        return self.wd.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                               [css])

    def button(self, label, within="#root"):
        """The displayed button whose visible text is label, inside the element matched by `within`."""
        scope = {"#root": "//*[@id='root']"}.get(within, within)
        element = self.wd.find_xpath(f"{scope}//button[normalize-space(.)={xpath_text(label)}]")
        return element if element and self.wd.displayed(element) else None

    def press(self, label, within="#root"):
        element = wait_for(lambda: self.button(label, within))
        check(f"button {label!r} found", element, self.text_of("#root"))
        return bool(element) and self.wd.click(element)

    def shot(self, folder, file):
        path = os.path.join(folder, file)
        check(f"screenshot {file}", self.wd.screenshot(path), path)


def sign_in_by_form(app, email, password):
    """Signs in through the sign-in screen's own fields and button; True once the new jobs show."""
    fields = wait_for(lambda: (lambda e, p: (e, p) if e and p else None)(
        app.shown(".login-view input[type=email]"), app.shown(".login-view input[type=password]")))
    if not check("sign-in form shows its e-mail and password fields", fields, app.text_of("#root")):
        return False
    app.wd.type(fields[0], email)
    app.wd.type(fields[1], password)
    if not app.press("Zaloguj", "//*[contains(@class,'login-view')]"):
        return False
    return check("signing in shows the new jobs", wait_for(lambda: app.shown("[data-screen=list]")),
                 app.text_of("#root"))


class Services:
    """What a scenario against the fake marketplace runs with, started on entry and
    ended on exit: the stand-in notification service and tray host, a real
    gnome-keyring on the run's session bus, the fake marketplace, and every start
    of the program (`start`, again for a restart: same home, same keyring, same
    marketplace). `ready` is false when one of them did not come up; on failures
    the exit shows the tails of the logs.
    """

    KEYRING_PASSWORD = "brv-e2e-keyring"

    def __init__(self, program, xtool, fake_notify, fake_tray, market, fixture, *, notify_capabilities=None,
                 feed_stdin=False):
        self.program = program
        self.desktop = Desktop(program, xtool, fake_tray)
        self.notices = os.path.join(WORK, "notices.jsonl")
        self.tray_log = os.path.join(WORK, "tray.jsonl")
        self.ready = False
        self.market = None
        self.env = None
        self._procs = []
        self._runs = []
        self._args = (fake_notify, fake_tray, market, fixture, notify_capabilities, feed_stdin)

    def __enter__(self):
        try:
            self._bring_up()
        except BaseException:
            self._end()
            raise
        return self

    def _bring_up(self):
        fake_notify, fake_tray, market, fixture, capabilities, feed_stdin = self._args
        notify = subprocess.Popen(["/usr/bin/python3", fake_notify, "--log", self.notices] +
                                  (["--capabilities", capabilities] if capabilities else []),
                                  stdout=subprocess.PIPE, text=True)
        self._procs.append(notify)
        check("fake notification service ready", says_ready(notify))
        host = subprocess.Popen(["/usr/bin/python3", fake_tray, "watch", "--log", self.tray_log],
                                stdout=subprocess.PIPE, text=True)
        self._procs.append(host)
        check("fake tray host ready", says_ready(host))

        # The login keyring, created and unlocked with a test password read
        # from standard input: the Secret Service never prompts.
        keyring_log = open(os.path.join(WORK, "keyring.log"), "w")
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=keyring_log, stderr=subprocess.STDOUT)
        self._procs.append(keyring)
        keyring.stdin.write(self.KEYRING_PASSWORD.encode())
        keyring.stdin.close()
        if not check("keyring on the bus", wait_for(secrets_on_bus)):
            return

        self.market = Market(market, fixture, feed_stdin)
        self._procs.append(self.market.proc)
        if not check("fake marketplace listening", self.market.port is not None):
            return
        origin = self.market.origin
        # The marketplace, the identity service and the place search: all the fake.
        self.env = dict(os.environ, BRV_API_BASE_URL=origin, BRV_PLACES_BASE_URL=origin,
                        FIREBASE_AUTH_EMULATOR_HOST=f"127.0.0.1:{self.market.port}")
        self.ready = True

    def program_run(self, name):
        """A new start of the program, its driver up but no session yet (`Program.start`)."""
        run = Program(name, self.program, self.env)
        self._runs.append(run)
        return run

    def start(self, name="main"):
        """A new start of the program; None when it did not come up with its page."""
        run = self.program_run(name)
        return run if run.start() else None

    def __exit__(self, *exc):
        self._end()
        return False

    def _end(self):
        for run in self._runs:
            run.close()
        self.desktop.kill_leftovers()
        for p in reversed(self._procs):
            stop(p)
        if failures:
            for name in sorted(os.listdir(WORK)):
                if re.fullmatch(r"driver-.*\.log|market\.log|keyring\.log", name):
                    with open(os.path.join(WORK, name), errors="replace") as f:
                        sys.stdout.write(f"--- {name} (tail) ---\n" + f.read()[-3000:])


def finish():
    """The scenario's last line and exit status."""
    print(f"{len(failures)} failure(s)")
    sys.exit(1 if failures else 0)
