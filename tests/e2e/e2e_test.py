"""Drives the real program through WebKitWebDriver (W3C WebDriver over HTTP).

Started by run.sh inside a private X server and D-Bus session. Checks:
window "main" and its title, the page loaded under its content security
policy, commands through the page's bridge (own commands, an unknown name,
bad arguments, a refused shell command), close-to-tray with the one-time
notice, and the hand-over of a second start.

Usage: e2e_test.py <program> <x11_window helper> <fake_notifications.py>
"""
import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

PROGRAM, XTOOL, FAKE_NOTIFY = sys.argv[1:4]
WORK = os.environ.get("BRV_E2E_WORK", ".")
TITLE_PL = "Morvalisto! Dostawca"

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)
    if not ok:
        failures.append(name)


def wait_for(predicate, timeout=30.0, step=0.1):
    """Polls until predicate() is truthy; returns its last value."""
    deadline = time.monotonic() + timeout
    value = predicate()
    while not value and time.monotonic() < deadline:
        time.sleep(step)
        value = predicate()
    return value


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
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

    def s(self, path):
        return f"/session/{self.session}{path}"

    def title(self):
        return self.request("GET", self.s("/title"))["value"]

    def execute(self, script, args=None):
        return self.request("POST", self.s("/execute/sync"), {"script": script, "args": args or []})["value"]

    def execute_async(self, script, args=None):
        return self.request("POST", self.s("/execute/async"), {"script": script, "args": args or []})["value"]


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

CSP_PROBE = """
const done = arguments[arguments.length - 1];
(async () => {
  const violations = [];
  document.addEventListener('securitypolicyviolation', e => violations.push(e.effectiveDirective));
  const s = document.createElement('script');
  s.textContent = 'window.__inlineRan = true;';
  document.head.appendChild(s);
  let remote;
  try { await fetch('https://example.invalid/'); remote = 'fetched'; } catch (e) { remote = 'blocked'; }
  const doc = await fetch('/index.html');
  await new Promise(r => setTimeout(r, 200));
  return {inlineRan: window.__inlineRan === true, remote, violations,
          csp: doc.headers.get('content-security-policy')};
})().then(done, e => done({error: String(e)}));
"""


def x_state(title):
    return subprocess.run([XTOOL, "state", title], capture_output=True, text=True).stdout.strip()


def x_close(title):
    return subprocess.run([XTOOL, "close", title]).returncode == 0


def notices(log):
    try:
        with open(log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def main():
    procs = []
    notify_log = os.path.join(WORK, "notifications.jsonl")
    fake = subprocess.Popen(["/usr/bin/python3", FAKE_NOTIFY, "--log", notify_log],
                            stdout=subprocess.PIPE, text=True)
    procs.append(fake)
    check("fake notification service ready", fake.stdout.readline().strip() == "ready")

    port = free_port()
    driver_log = open(os.path.join(WORK, "driver.log"), "w")
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=driver_log, stderr=subprocess.STDOUT)
    procs.append(driver)
    wd = WebDriver(port)
    try:
        check("driver ready", wait_for(wd.ready, 30))
        value = wd.start(PROGRAM)
        check("session started", wd.session is not None, value)
        if wd.session is None:
            return

        # Window "main" and the page.
        check("window main is shown with its title", wait_for(lambda: x_state(TITLE_PL) == "mapped", 30),
              x_state(TITLE_PL))
        ready = wait_for(lambda: wd.execute("return document.readyState === 'complete' && "
                                            "!!document.querySelector('script[type=module]') && "
                                            "!!window.__brv;"), 30)
        check("page loaded with its bridge", ready)
        check("page title", wd.title() == TITLE_PL, wd.title())
        check("page origin", wd.execute("return location.origin + location.pathname;") in
              ("brv://localhost/", "null/"), wd.execute("return location.href;"))

        csp = wd.execute_async(CSP_PROBE)
        check("CSP: inline script does not run", csp.get("inlineRan") is False, csp)
        check("CSP: remote fetch is blocked", csp.get("remote") == "blocked", csp)
        check("CSP: page document carries the policy with script hashes",
              "script-src 'self' 'sha256-" in (csp.get("csp") or ""), csp)

        # Commands through the page's own bridge.
        check("bridge call function found", wd.execute_async(FIND_INVOKE) is True)

        def call(cmd, args=None):
            return wd.execute_async(CALL, [cmd, args or {}])

        got = call("settings_get")
        check("settings_get answers the settings", got.get("ok") and isinstance(got.get("value"), dict)
              and "radius_km" in got["value"], got)
        if got.get("ok"):
            new = dict(got["value"], radius_km=5, language="EN")
            got = call("settings_set", {"settings": new})
            check("settings_set answers the stored settings",
                  got.get("ok") and got["value"].get("radius_km") == 10 and got["value"].get("language") == "en",
                  got)
            check("window title follows the language", wait_for(lambda: x_state("Morvalisto! Provider") ==
                                                                "mapped", 10), x_state("Morvalisto! Provider"))
            got = call("settings_get")
            check("settings_get sees the change", got.get("ok") and got["value"].get("radius_km") == 10, got)

        got = call("no_such_command")
        check("unknown name is not found", got == {"ok": False, "error": "Command no_such_command not found"}, got)
        got = call("Auth_state")
        check("names match letter case exactly", got == {"ok": False, "error": "Command Auth_state not found"},
              got)
        got = call("open_external")
        check("missing argument is refused",
              got == {"ok": False, "error": "invalid args `url` for command `open_external`: "
                                            "command open_external missing required key url"}, got)
        got = call("plugin:window|set_title", {"title": "x"})
        check("shell command outside the table is refused",
              got == {"ok": False, "error": "Command plugin:window|set_title not allowed by ACL"}, got)
        got = call("plugin:notification|is_permission_granted")
        check("notification permission is granted", got == {"ok": True, "value": True}, got)

        # Navigation stays on our origin.
        wd.execute("location.href = 'https://example.invalid/';")
        time.sleep(0.5)
        check("navigation away is refused", wd.execute("return location.origin;") in ("brv://localhost", "null"),
              wd.execute("return location.href;"))

        title = wait_for(lambda: next((t for t in ("Morvalisto! Provider", TITLE_PL) if x_state(t) == "mapped"),
                                      None), 10)
        # Close hides; the notice comes once.
        check("close request sent", x_close(title))
        check("close hides the window", wait_for(lambda: x_state(title) == "unmapped", 10), x_state(title))
        check("running-in-tray notice shown", wait_for(lambda: len(notices(notify_log)) == 1, 10),
              notices(notify_log))

        # A second start hands over and ends; the first comes forward.
        second = subprocess.run([PROGRAM, "--minimized"], capture_output=True, text=True, timeout=60)
        check("second start exits 0", second.returncode == 0, (second.returncode, second.stderr[-500:]))
        check("second start shows the first window", wait_for(lambda: x_state(title) == "mapped", 10),
              x_state(title))

        check("close request sent again", x_close(title))
        check("second close hides again", wait_for(lambda: x_state(title) == "unmapped", 10), x_state(title))
        time.sleep(1.0)  # the notice must not come a second time
        check("notice shown only once", len(notices(notify_log)) == 1, notices(notify_log))
    finally:
        if wd.session:
            try:
                wd.request("DELETE", wd.s(""), timeout=10)
            except OSError:
                pass
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        driver_log.close()
        if failures:
            with open(os.path.join(WORK, "driver.log")) as f:
                sys.stdout.write("--- driver log (tail) ---\n" + f.read()[-4000:])


main()
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
