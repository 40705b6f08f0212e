"""Drives the real program through WebKitWebDriver (W3C WebDriver over HTTP).

Started by run.sh inside a private X server and D-Bus session. Checks:
window "main" and its title, the page loaded under its content security
policy, commands through the page's bridge (own commands, an unknown name,
bad arguments, a refused shell command), the folder picker, the tray (start
without a tray host, registration once one appears, its menu and language,
its entries acting on the window, quitting with status 0), close-to-tray with
the one-time notice, and the hand-over of a second start.

Usage: e2e_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
"""
import os
import subprocess
import sys
import time

from e2e_lib import (APP_NAME, CALL, FIND_INVOKE, MAIN, PATIENCE, TITLE_EN, TITLE_PL, APP_ID, WORK, Desktop, WebDriver,
                     check, failures, free_port, jsonl, menu_shape, says_ready, tray_items, wait_for)

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY = sys.argv[1:5]
MENU_PL = [("standard", "Otwórz Morvalisto!", ""), ("separator", "", ""),
           ("standard", "Dostępny (online)", "checkmark"), ("standard", "Ustawienia", ""),
           ("standard", "Wyloguj", ""), ("separator", "", ""), ("standard", "Zakończ", "")]
MENU_EN = [("standard", "Open Morvalisto!", ""), ("separator", "", ""),
           ("standard", "Available (online)", "checkmark"), ("standard", "Settings", ""),
           ("standard", "Log out", ""), ("separator", "", ""), ("standard", "Quit", "")]

ICON_SIZES = ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"]

desktop = Desktop(PROGRAM, XTOOL, FAKE_TRAY)
x_state = desktop.x_state
x_close = desktop.x_close
x_shows = desktop.x_shows
tray_menu = desktop.tray_menu
tray_click = desktop.tray_click
program_pids = desktop.program_pids
notices = jsonl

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

# Every embedded file as the page fetches it: its type, its policy header,
# and for pictures their format and size (read from the PNG header).
FILES_PROBE = """
const [paths, done] = arguments;
(async () => {
  const out = {};
  for (const p of paths) {
    const r = await fetch(p);
    const bytes = new Uint8Array(await r.arrayBuffer());
    const png = bytes.length > 24 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47;
    const view = new DataView(bytes.buffer);
    out[p] = {status: r.status, type: r.headers.get('content-type'),
              csp: r.headers.get('content-security-policy') !== null,
              frame: r.headers.get('x-frame-options'),
              png, size: png ? [view.getUint32(16), view.getUint32(20)] : null};
  }
  return out;
})().then(done, e => done({error: String(e)}));
"""


def main():
    procs = []
    notify_log = os.path.join(WORK, "notifications.jsonl")
    fake = subprocess.Popen(["/usr/bin/python3", FAKE_NOTIFY, "--log", notify_log],
                            stdout=subprocess.PIPE, text=True)
    procs.append(fake)
    check("fake notification service ready", says_ready(fake))

    port = free_port()
    driver_log = open(os.path.join(WORK, "driver.log"), "w")
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=driver_log, stderr=subprocess.STDOUT)
    procs.append(driver)
    wd = WebDriver(port)
    try:
        check("driver ready", wait_for(wd.ready))
        value = wd.start(PROGRAM)
        check("session started", wd.session is not None, value)
        if wd.session is None:
            return

        # Window "main" and the page.
        check("window main is shown with its title", wait_for(lambda: x_shows(MAIN, TITLE_PL)),
              (x_state(MAIN), desktop.x_title(MAIN)))
        # X11 drops an icon that is too large: the window carries the image
        # at every size of the list.
        icons = wait_for(lambda: desktop.x_icons(MAIN))
        check("window main carries its icon list", sorted(icons or []) == sorted(ICON_SIZES), icons)
        ready = wait_for(lambda: wd.execute("return document.readyState === 'complete' && "
                                            "!!document.querySelector('script[type=module]') && "
                                            "!!window.__brv;"))
        check("page loaded with its bridge", ready)
        check("page title", wd.title() == TITLE_PL, wd.title())
        check("page origin", wd.execute("return location.origin + location.pathname;") in
              ("brv://localhost/", "null/"), wd.execute("return location.href;"))

        csp = wd.execute_async(CSP_PROBE)
        check("CSP: inline script does not run", csp.get("inlineRan") is False, csp)
        check("CSP: remote fetch is blocked", csp.get("remote") == "blocked", csp)
        check("CSP: page document carries the policy with script hashes",
              "script-src 'self' 'sha256-" in (csp.get("csp") or ""), csp)

        # Each embedded file is served with its type; only documents carry
        # the policy. The brand PNGs are pictures, not the page document.
        module = wd.execute("return new URL(document.querySelector('script[type=module]').src).pathname;")
        style = wd.execute("return new URL(document.querySelector('link[rel=stylesheet]').href).pathname;")
        expected = {
            "/index.html": ("text/html", True, None),
            module: ("text/javascript", False, None),
            style: ("text/css", False, None),
            "/brand/sygnet_on_dark.svg": ("image/svg+xml", False, None),
            "/brand/app_icon.png": ("image/png", False, [512, 512]),
            "/brand/sygnet_on_dark.png": ("image/png", False, [1024, 1024]),
            "/brand/logo_color_1080x1080.png": ("image/png", False, [1080, 1080]),
        }
        served = wd.execute_async(FILES_PROBE, [list(expected)])
        for path, (mime, documented, size) in expected.items():
            got = (served or {}).get(path) or {}
            check(f"served {path} as {mime}", got.get("status") == 200 and got.get("type") == mime and
                  got.get("csp") is documented and (got.get("frame") == "DENY") is documented, got)
            if size:
                check(f"served {path} is a {size[0]}x{size[1]} PNG", got.get("png") and got.get("size") == size,
                      got)

        # Commands through the page's own bridge.
        check("bridge call function found", wd.execute_async(FIND_INVOKE) is True)

        def call(cmd, args=None):
            return wd.execute_async(CALL, [cmd, args or {}])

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

        # The folder picker of the CSV export: the desktop's chooser opens with
        # the page's title; closing it answers null, as a cancel does.
        picker_title = "Wybierz folder docelowy"
        wd.execute("window.__e2ePick = undefined; window.__e2eInvoke('plugin:dialog|open', {options: "
                   "{directory: true, multiple: false, title: arguments[0]}}).then("
                   "v => { window.__e2ePick = {ok: true, value: v}; }, "
                   "e => { window.__e2ePick = {ok: false, error: e}; });", [picker_title])
        picker = wait_for(desktop.x_dialog)
        check("folder picker opens with its title", picker and picker["title"] == picker_title,
              desktop.x_windows())
        picker_id = "id:" + (picker or {}).get("id", "0")
        check("folder picker has not answered yet", wd.execute("return window.__e2ePick === undefined;"))
        check("folder picker close request sent", x_close(picker_id))
        picked = wait_for(lambda: wd.execute("return window.__e2ePick || null;"))
        check("closed folder picker answers null", picked == {"ok": True, "value": None}, picked)
        check("folder picker window is gone", wait_for(lambda: x_state(picker_id) != "mapped"),
              x_state(picker_id))
        got = call("plugin:dialog|open", {"options": {"directory": False}})
        check("file picking is not offered",
              got == {"ok": False, "error": "Command plugin:dialog|open not supported"}, got)

        # Navigation stays on our origin, a blank document included: it would
        # leave the window without its page and its bridge.
        for target in ("https://example.invalid/", "about:blank"):
            wd.execute("location.href = arguments[0];", [target])
            time.sleep(0.5)
            check(f"navigation to {target} is refused",
                  wd.execute("return location.href;") == "brv://localhost/" and
                  wd.execute("return !!window.__e2eInvoke;") is True, wd.execute("return location.href;"))
            got = call("plugin:app|version")
            check(f"bridge still answers after {target}", got == {"ok": True, "value": "1.6.0"}, got)

        # The tray: start-up went through without any tray host (Xvfb has
        # none); once one appears, tray "main" registers with it.
        check("program runs without a tray host", len(program_pids()) == 1, program_pids())
        # Without a host the tray shows as a stand-in icon window: it must not
        # pass for window "main" by its title.
        others = [w for w in desktop.x_windows() if w["role"] != "main" and w["title"] in (TITLE_PL, TITLE_EN)]
        check("no other window carries the main window's title", not others, desktop.x_windows())
        tray_log = os.path.join(WORK, "tray.jsonl")
        host = subprocess.Popen(["/usr/bin/python3", FAKE_TRAY, "watch", "--log", tray_log],
                                stdout=subprocess.PIPE, text=True)
        procs.append(host)
        check("fake tray host ready", says_ready(host))
        check("tray registers with the host", wait_for(lambda: len(tray_items(tray_log)) == 1),
              jsonl(tray_log))
        item = tray_items(tray_log)[0] if tray_items(tray_log) else {"bus": "", "path": ""}
        menu = tray_menu(item)
        check("tray id and title", menu and menu["id"] == APP_ID and menu["title"] == APP_NAME, menu)
        check("tray menu in Polish, online unchecked", menu_shape(menu) == MENU_PL and
              all(i["toggle_state"] == 0 and i["enabled"] for i in menu["items"]), menu)

        # A change of language redraws the window title and the tray menu.
        got = call("settings_get")
        check("settings_get answers the settings", got.get("ok") and isinstance(got.get("value"), dict)
              and "radius_km" in got["value"], got)
        if got.get("ok"):
            new = dict(got["value"], radius_km=5, language="EN")
            got = call("settings_set", {"settings": new})
            check("settings_set answers the stored settings",
                  got.get("ok") and got["value"].get("radius_km") == 10 and got["value"].get("language") == "en",
                  got)
            check("window title follows the language", wait_for(lambda: x_shows(MAIN, TITLE_EN)),
                  desktop.x_title(MAIN))
            got = call("settings_get")
            check("settings_get sees the change", got.get("ok") and got["value"].get("radius_km") == 10, got)
        menu = wait_for(lambda: (lambda m: m if menu_shape(m) == MENU_EN else None)(tray_menu(item)))
        check("tray menu follows the language", menu is not None, tray_menu(item))
        check("tray title stays the application's name", menu is not None and menu["title"] == APP_NAME,
              tray_menu(item))

        # Close hides; the notice comes once; the tray's "Open" brings it back.
        check("close request sent", x_close(MAIN))
        check("close hides the window", wait_for(lambda: x_state(MAIN) == "unmapped"), x_state(MAIN))
        check("running-in-tray notice shown", wait_for(lambda: len(notices(notify_log)) == 1),
              notices(notify_log))
        check("tray Open chosen", tray_click(item, "Open Morvalisto!"))
        check("tray Open shows the window", wait_for(lambda: x_state(MAIN) == "mapped"), x_state(MAIN))
        check("close request sent again", x_close(MAIN))
        check("second close hides again", wait_for(lambda: x_state(MAIN) == "unmapped"), x_state(MAIN))

        # A second start hands over and ends; the first comes forward.
        second = subprocess.run([PROGRAM, "--minimized"], capture_output=True, text=True, timeout=PATIENCE)
        check("second start exits 0", second.returncode == 0, (second.returncode, second.stderr[-500:]))
        check("second start shows the first window", wait_for(lambda: x_state(MAIN) == "mapped"),
              x_state(MAIN))
        check("second start made no second tray", len(tray_items(tray_log)) == 1, jsonl(tray_log))

        check("third close request sent", x_close(MAIN))
        check("third close hides", wait_for(lambda: x_state(MAIN) == "unmapped"), x_state(MAIN))
        check("tray Settings chosen", tray_click(item, "Settings"))
        check("tray Settings shows the window", wait_for(lambda: x_state(MAIN) == "mapped"), x_state(MAIN))
        time.sleep(1.0)  # the notice must not come a second time
        check("notice shown only once", len(notices(notify_log)) == 1, notices(notify_log))

        # Quit from the tray ends the program.
        check("tray Quit chosen", tray_click(item, "Quit"))
        check("tray Quit ends the program", wait_for(lambda: not program_pids()), program_pids())

        # A fresh start in English, then Quit: exit status 0.
        third = subprocess.Popen([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        procs.append(third)
        check("fresh start registers its tray", wait_for(lambda: len(tray_items(tray_log)) == 2),
              jsonl(tray_log))
        if len(tray_items(tray_log)) == 2:
            fresh = tray_items(tray_log)[1]
            menu = tray_menu(fresh)
            check("tray starts in the saved language", menu and menu["title"] == APP_NAME and
                  menu_shape(menu) == MENU_EN, menu)
            check("fresh tray Quit chosen", tray_click(fresh, "Quit"))
            try:
                code = third.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                code = None
            check("tray Quit exits with status 0", code == 0, (code, third.stderr.read()[-500:] if code else ""))
    finally:
        if wd.session:
            try:
                wd.request("DELETE", wd.s(""), timeout=10)
            except OSError:
                pass
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        # Copies of the program that outlived their driver (a failed run).
        desktop.kill_leftovers()
        driver_log.close()
        if failures:
            with open(os.path.join(WORK, "driver.log")) as f:
                sys.stdout.write("--- driver log (tail) ---\n" + f.read()[-4000:])


main()
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
