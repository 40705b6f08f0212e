"""Work-screen commands end to end: the real program in its real window signs
in against the loopback fake marketplace (with a real gnome-keyring on the
run's private D-Bus session), then calls the request, quote, team, driver,
payment, profile and route-slot commands through the page's own bridge and
checks their answers and what reached the marketplace.

Usage: workflow_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                        <fake_marketplace> <fixture>
"""
import os
import subprocess
import sys

from e2e_lib import (CALL, FIND_INVOKE, PAGE_READY, WORK, Desktop, WebDriver, check, failures, first_line,
                     free_port, says_ready, stays, stop, wait_for)

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE = sys.argv[1:7]
EMAIL = "provider@example.com"
PASSWORD = "secret123"
MISSING_BASE = "Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość)."

desktop = Desktop(PROGRAM, XTOOL, FAKE_TRAY)


def secrets_on_bus():
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                       capture_output=True, text=True, timeout=10)
    return "boolean true" in r.stdout


def market_log(needle):
    """Lines of the fake marketplace's request log ("METHOD target") holding `needle`."""
    with open(os.path.join(WORK, "market.log"), encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f if needle in line]


def scenario(wd):
    def call(cmd, args=None):
        return wd.execute_async(CALL, [cmd, args or {}])

    got = call("auth_login_password", {"email": EMAIL, "password": PASSWORD})
    if not check("signed in through the bridge", got.get("ok") and got["value"].get("logged_in") is True, got):
        return

    # No base yet: the list refuses before anything is sent.
    sent_before = len(market_log("/api/v1/service-requests"))
    got = call("requests_list")
    check("list without a base is refused with the Polish text", got == {"ok": False, "error": MISSING_BASE}, got)
    check("nothing sent without a base", stays(lambda: len(market_log("/api/v1/service-requests")) == sent_before, 1))

    got = call("settings_get")
    if not check("settings_get answers", got.get("ok"), got):
        return
    settings = dict(got["value"], base_latitude=52.2297, base_longitude=21.0122, radius_km=50)
    check("base stored", call("settings_set", {"settings": settings}).get("ok"))

    got = call("requests_list")
    listed = got.get("value") if got.get("ok") else None
    check("list answers an array", isinstance(listed, list) and listed, got)
    if listed:
        offered = sorted(r["id"] for r in listed if r["already_offered"])
        quoted = sorted(r["id"] for r in listed if r["id"] in (1203, 1207))
        check("the provider's pending and accepted quotes are marked", offered == quoted and quoted, offered)
    check("list asked with the base and radius", wait_for(
        lambda: market_log("GET /api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=50&status=PENDING"), 5))

    got = call("request_get", {"id": 1201})
    check("request_get answers the detail", got.get("ok") and got["value"]["id"] == 1201, got)

    got = call("offer_create", {"form": {"assistance_request_id": 1201, "approx_fulfillment_at": "2025-03-20",
                                         "travel_cost_gross": None, "assistance_cost_gross": 120}})
    check("offer_create answers the created quote",
          got.get("ok") and got["value"]["assistance_request_id"] == 1201, got)
    got = call("requests_list")
    check("the new quote marks its request",
          got.get("ok") and any(r["id"] == 1201 and r["already_offered"] for r in got["value"]), got)

    got = call("offer_create", {"form": {"approx_fulfillment_at": "2025-03-20"}})
    check("a form without its id is refused by the bridge",
          got == {"ok": False, "error": "invalid args `form` for command `offer_create`: "
                                        "missing field `assistance_request_id`"}, got)

    got = call("assign_driver", {"requestId": 1201, "assignedUserId": 103})
    check("assign_driver answers the request read back",
          got.get("ok") and got["value"]["assigned_user_id"] == 103, got)

    got = call("create_driver_contact", {"name": "Jan Kierowca", "email": "jan.kierowca@example.com"})
    new_id = got["value"]["id"] if got.get("ok") else None
    check("create_driver_contact answers the contact", new_id is not None, got)
    got = call("list_driver_contacts")
    check("the new contact is listed", got.get("ok") and any(c["id"] == new_id for c in got["value"]), got)
    got = call("delete_driver_contact", {"id": new_id})
    check("delete_driver_contact answers null", got == {"ok": True, "value": None}, got)

    got = call("payment_preferences_set", {"acceptKlarna": True})
    check("payment_preferences_set answers the marketplace's record",
          got.get("ok") and got["value"]["accept_klarna"] is True, got)

    got = call("provider_profile")
    check("provider_profile answers the flat profile",
          got.get("ok") and got["value"]["provider_role"] == "owner" and got["value"]["ac_brands"] is None, got)

    got = call("route_slot_mark_full", {"id": 301})
    check("route_slot_mark_full answers the changed slot", got.get("ok") and got["value"]["status"] == "FULL", got)
    got = call("route_slot_cancel", {"id": 99999})
    check("an unknown slot answers the not-found text", got == {"ok": False, "error": "Nie znaleziono zasobu."}, got)


def main():
    procs = []
    wd = None
    driver = None
    try:
        notify = subprocess.Popen(["/usr/bin/python3", FAKE_NOTIFY, "--log", os.path.join(WORK, "notices.jsonl")],
                                  stdout=subprocess.PIPE, text=True)
        procs.append(notify)
        check("fake notification service ready", says_ready(notify))
        host = subprocess.Popen(["/usr/bin/python3", FAKE_TRAY, "watch", "--log", os.path.join(WORK, "tray.jsonl")],
                                stdout=subprocess.PIPE, text=True)
        procs.append(host)
        check("fake tray host ready", says_ready(host))

        keyring_log = open(os.path.join(WORK, "keyring.log"), "w")
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=keyring_log, stderr=subprocess.STDOUT)
        procs.append(keyring)
        keyring.stdin.write(b"brv-e2e-keyring")
        keyring.stdin.close()
        if not check("keyring on the bus", wait_for(secrets_on_bus, 15)):
            return

        log = open(os.path.join(WORK, "market.log"), "w")
        market = subprocess.Popen([MARKET, "--port", "0", "--fixture", FIXTURE, "--log"],
                                  stdout=subprocess.PIPE, stderr=log, text=True)
        procs.append(market)
        line = first_line(market, 30)
        if not check("fake marketplace listening", line and line.isdigit(), line):
            return
        env = dict(os.environ, BRV_API_BASE_URL=f"http://127.0.0.1:{line}",
                   FIREBASE_AUTH_EMULATOR_HOST=f"127.0.0.1:{line}")

        port = free_port()
        driver_log = open(os.path.join(WORK, "driver.log"), "w")
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=driver_log,
                                  stderr=subprocess.STDOUT)
        wd = WebDriver(port)
        if not check("driver ready", wait_for(wd.ready, 30)):
            return
        value = wd.start(PROGRAM)
        if not check("session started", wd.session is not None, value):
            return
        ready = wait_for(lambda: wd.execute(PAGE_READY), 30)
        if not check("page loaded with its bridge", ready and wd.execute_async(FIND_INVOKE) is True):
            return
        scenario(wd)
    finally:
        if wd is not None:
            wd.end()
        if driver is not None:
            stop(driver)
        desktop.kill_leftovers()
        for p in reversed(procs):
            stop(p)
        if failures:
            for name in ("driver.log", "market.log", "keyring.log"):
                path = os.path.join(WORK, name)
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        sys.stdout.write(f"--- {name} (tail) ---\n" + f.read()[-3000:])


main()
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
