"""Live feed end to end: the real program in its real window, signed in
against the loopback fake marketplace, goes online; the fake then pushes
feed messages (one line on its standard input is one frame).

- a new request: the stand-in notification service (one that reads body
  markup) records the notification with the customer's text escaped, and
  the page's own listener shows its message (indicators show no tooltip,
  so the tray alert is checked by the core suite, not here);
- an accepted quote, with the window hidden: the window is shown again and
  the page opens the request named by the message.

Usage: feed_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                    <fake_marketplace> <fixture>
"""
import json
import os
import subprocess
import sys

from e2e_lib import (CALL, FIND_INVOKE, PAGE_READY, TITLE_PL, WORK, Desktop, WebDriver, check, failures,
                     first_line, free_port, jsonl, says_ready, stop, wait_for)

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE = sys.argv[1:7]
EMAIL = "provider@example.com"
PASSWORD = "secret123"
KEYRING_PASSWORD = "brv-e2e-keyring"
TOAST_NEW = "Nowe zgłoszenie w okolicy"

desktop = Desktop(PROGRAM, XTOOL, FAKE_TRAY)


def secrets_on_bus():
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                       capture_output=True, text=True, timeout=10)
    return "boolean true" in r.stdout


def main():
    procs = []
    wd = None
    try:
        notices = os.path.join(WORK, "notices.jsonl")
        # A service that reads body markup: the customer's text must reach it escaped.
        notify = subprocess.Popen(["/usr/bin/python3", FAKE_NOTIFY, "--log", notices, "--capabilities",
                                   "body,body-markup"], stdout=subprocess.PIPE, text=True)
        procs.append(notify)
        check("fake notification service ready", says_ready(notify))
        tray_log = os.path.join(WORK, "tray.jsonl")
        host = subprocess.Popen(["/usr/bin/python3", FAKE_TRAY, "watch", "--log", tray_log], stdout=subprocess.PIPE,
                                text=True)
        procs.append(host)
        check("fake tray host ready", says_ready(host))
        keyring_log = open(os.path.join(WORK, "keyring.log"), "w")
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=keyring_log, stderr=subprocess.STDOUT)
        procs.append(keyring)
        keyring.stdin.write(KEYRING_PASSWORD.encode())
        keyring.stdin.close()
        if not check("keyring on the bus", wait_for(secrets_on_bus, 15)):
            return

        market_log_path = os.path.join(WORK, "market.log")
        market_log = open(market_log_path, "w")
        market = subprocess.Popen([MARKET, "--port", "0", "--fixture", FIXTURE, "--feed-stdin", "--log"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=market_log, text=True)
        procs.append(market)
        port = first_line(market, 30)
        if not check("fake marketplace listening", port and port.isdigit(), port):
            return

        def market_requests(needle):
            with open(market_log_path, encoding="utf-8", errors="replace") as f:
                return [line.strip() for line in f if needle in line]

        def push(message):
            market.stdin.write(json.dumps(message, ensure_ascii=False) + "\n")
            market.stdin.flush()

        env = dict(os.environ, BRV_API_BASE_URL=f"http://127.0.0.1:{port}",
                   FIREBASE_AUTH_EMULATOR_HOST=f"127.0.0.1:{port}")
        driver_port = free_port()
        driver_log = open(os.path.join(WORK, "driver-feed.log"), "w")
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={driver_port}"], env=env, stdout=driver_log,
                                  stderr=subprocess.STDOUT)
        procs.append(driver)
        wd = WebDriver(driver_port)
        if not check("driver ready", wait_for(wd.ready, 30)):
            return
        wd.start(PROGRAM)
        if not check("session started", wd.session is not None):
            return
        check("page loaded with its bridge", wait_for(lambda: wd.execute(PAGE_READY), 30))
        check("bridge call function found", wd.execute_async(FIND_INVOKE) is True)

        def call(cmd, args=None):
            return wd.execute_async(CALL, [cmd, args or {}])

        def page_text():
            return wd.execute("return document.body.innerText;") or ""

        got = call("auth_login_password", {"email": EMAIL, "password": PASSWORD})
        check("signed in", got.get("ok") and got["value"].get("logged_in") is True, got)
        got = call("online_set", {"online": True})
        check("online_set true answers true", got == {"ok": True, "value": True}, got)
        check("the feed connects", wait_for(lambda: call("ws_status").get("value", {}).get("status") == "connected",
                                            30), call("ws_status"))
        check("handshake reached the marketplace",
              wait_for(lambda: market_requests("GET /api/v1/websocket/connect"), 10))

        # A new request.
        push({"type": "assistance_request.new",
              "data": {"assistance_request_id": 9101, "request_type": "boilerService",
                       "description": "Kocioł <b>nie</b> startuje & cieknie"}})
        note = wait_for(lambda: [n for n in jsonl(notices) if "9101" in n.get("body", "")], 20)
        check("notification recorded for the new request", note, jsonl(notices))
        if note:
            check("notification title names the service type", note[0]["title"] == "Nowe zgłoszenie — Serwis kotła",
                  note[0])
            check("notification body carries the description escaped for markup",
                  note[0]["body"] == "#9101 · Kocioł &lt;b&gt;nie&lt;/b&gt; startuje &amp; cieknie", note[0])
        check("the page's listener shows the new request", wait_for(lambda: TOAST_NEW in page_text(), 20),
              page_text()[:300])
        # An accepted quote while the window is hidden.
        check("window closed to the tray", desktop.x_close(TITLE_PL) and
              wait_for(lambda: desktop.x_state(TITLE_PL) == "unmapped", 10), desktop.x_state(TITLE_PL))
        push({"type": "offer.accepted", "order_id": 1201, "data": {"offer_id": 77}})
        check("accepted quote shows the window again", wait_for(lambda: desktop.x_state(TITLE_PL) == "mapped", 20),
              desktop.x_state(TITLE_PL))
        check("accepted quote notified",
              wait_for(lambda: [n for n in jsonl(notices) if n.get("title") == "Wycena zaakceptowana!"], 20),
              jsonl(notices))
        check("the page opens the accepted request", wait_for(lambda: wd.find("[data-screen=detail]"), 20),
              page_text()[:300])
        # Clean end: offline, so the connection closes at its idle tick.
        got = call("online_set", {"online": False})
        check("online_set false answers false", got == {"ok": True, "value": False}, got)
        check("the feed disconnects once offline",
              wait_for(lambda: call("ws_status").get("value", {}).get("status") == "disconnected", 20),
              call("ws_status"))
    finally:
        if wd:
            wd.end()
        desktop.kill_leftovers()
        for p in reversed(procs):
            stop(p)
        if failures:
            for name in sorted(os.listdir(WORK)):
                if name.startswith("driver-") or name in ("market.log",):
                    with open(os.path.join(WORK, name), errors="replace") as f:
                        sys.stdout.write(f"--- {name} (tail) ---\n" + f.read()[-3000:])


main()
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
