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
import sys

from e2e_lib import TITLE_PL, Services, check, finish, jsonl, wait_for

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE = sys.argv[1:7]
EMAIL = "provider@example.com"
PASSWORD = "secret123"
TOAST_NEW = "Nowe zgłoszenie w okolicy"


def scenario(app, services):
    wd, call, desktop, notices = app.wd, app.call, services.desktop, services.notices
    market_requests, push = services.market.requests, services.market.push

    def page_text():
        return wd.execute("return document.body.innerText;") or ""

    got = call("auth_login_password", {"email": EMAIL, "password": PASSWORD})
    check("signed in", got.get("ok") and got["value"].get("logged_in") is True, got)
    got = call("online_set", {"online": True})
    check("online_set true answers true", got == {"ok": True, "value": True}, got)
    check("the feed connects", wait_for(lambda: call("ws_status").get("value", {}).get("status") == "connected"),
          call("ws_status"))
    check("handshake reached the marketplace",
          wait_for(lambda: market_requests("GET /api/v1/websocket/connect")))

    # A new request. Its message shows for a few seconds only: kept as it shows.
    app.record_toasts()
    push({"type": "assistance_request.new",
          "data": {"assistance_request_id": 9101, "request_type": "boilerService",
                   "description": "Kocioł <b>nie</b> startuje & cieknie"}})
    note = wait_for(lambda: [n for n in jsonl(notices) if "9101" in n.get("body", "")])
    check("notification recorded for the new request", note, jsonl(notices))
    if note:
        check("notification title names the service type", note[0]["title"] == "Nowe zgłoszenie — Serwis kotła",
              note[0])
        check("notification body carries the description escaped for markup",
              note[0]["body"] == "#9101 · Kocioł &lt;b&gt;nie&lt;/b&gt; startuje &amp; cieknie", note[0])
    check("the page's listener shows the new request", wait_for(lambda: TOAST_NEW in app.toasts()),
          (app.toasts(), page_text()[:300]))
    # An accepted quote while the window is hidden.
    check("window closed to the tray", desktop.x_close(TITLE_PL) and
          wait_for(lambda: desktop.x_state(TITLE_PL) == "unmapped"), desktop.x_state(TITLE_PL))
    push({"type": "offer.accepted", "order_id": 1201, "data": {"offer_id": 77}})
    check("accepted quote shows the window again", wait_for(lambda: desktop.x_state(TITLE_PL) == "mapped"),
          desktop.x_state(TITLE_PL))
    check("accepted quote notified",
          wait_for(lambda: [n for n in jsonl(notices) if n.get("title") == "Wycena zaakceptowana!"]),
          jsonl(notices))
    check("the page opens the accepted request", wait_for(lambda: wd.find("[data-screen=detail]")),
          page_text()[:300])
    # Clean end: offline, so the connection closes at its idle tick.
    got = call("online_set", {"online": False})
    check("online_set false answers false", got == {"ok": True, "value": False}, got)
    check("the feed disconnects once offline",
          wait_for(lambda: call("ws_status").get("value", {}).get("status") == "disconnected"),
          call("ws_status"))


# A service that reads body markup: the customer's text must reach it escaped.
with Services(PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE, notify_capabilities="body,body-markup",
              feed_stdin=True) as services:
    app = services.ready and services.start("feed")
    if app:
        scenario(app, services)
finish()
