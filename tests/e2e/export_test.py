"""Workflow commands end to end: the real program in its real window, signed
in against the loopback fake marketplace (which also answers the identity
service and the place search), called through the page's own bridge: company
addresses, place search, adopting an address as the base, the order history,
and a CSV export into a temporary folder that is then read back.

Usage: export_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                      <fake_marketplace> <fixture> <screenshot folder>
"""
import os
import subprocess
import sys

from e2e_lib import (CALL, FIND_INVOKE, PAGE_READY, WORK, Desktop, WebDriver, check, failures, first_line,
                     free_port, says_ready, stop, wait_for)

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE, SHOTS = sys.argv[1:8]
KEYRING_PASSWORD = "brv-e2e-keyring"
MARK = "\ufeff"
HEADER_PL = "id,status,typ,opis,miasto_klienta,lat,lng,utworzono,zakonczono,pesel_klienta"
FIRST_COMPLETED_ROW = ('1101,COMPLETED,heatingFuelDelivery,"Dostawa 2 000 l propanu, wjazd od ul. ""Leśnej""",'
                       "Józefów,52.1366,21.2347,2025-02-03T09:15:00+01:00,2025-02-04T14:30:00+01:00,58031204561")

desktop = Desktop(PROGRAM, XTOOL, FAKE_TRAY)


def secrets_on_bus():
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                       capture_output=True, text=True, timeout=10)
    return "boolean true" in r.stdout


def scenario(wd):
    def call(cmd, args=None):
        return wd.execute_async(CALL, [cmd, args or {}])

    got = call("auth_login_password", {"email": "provider@example.com", "password": "secret123"})
    if not check("signed in through the bridge", got.get("ok") and got["value"].get("logged_in") is True, got):
        return

    got = call("provider_addresses")
    check("company addresses listed", got.get("ok") and [a["id"] for a in got["value"]] == [11, 12, 13], got)

    got = call("places_search", {"query": "Kraków"})
    check("place search answered by the fake's search path",
          got.get("ok") and got["value"] == [{"label": "Kraków, województwo małopolskie, Polska",
                                              "latitude": 50.0619474, "longitude": 19.9368564}], got)

    got = call("use_provider_address", {"addressId": 11})
    check("company address adopted as the base",
          got.get("ok") and got["value"]["base_label"].endswith("ul. Puławska 145, 02-715 Warszawa") and
          got["value"]["base_latitude"] == 52.1881013, got)

    got = call("orders_history")
    check("order history listed", got.get("ok") and len(got["value"]) == 6 and got["value"][0]["id"] == 1101, got)

    folder = os.path.join(WORK, "export")
    os.makedirs(folder)
    options = {"directory": folder, "date_from": "2025-02-01", "date_to": "2025-03-31",
               "include_completed": True, "include_open": True}
    got = call("export_orders_csv", {"options": options})
    completed = os.path.join(folder, "morvalisto-zrealizowane-2025-02-01_2025-03-31.csv")
    opened = os.path.join(folder, "morvalisto-niezrealizowane-2025-02-01_2025-03-31.csv")
    check("export answered with both files and counts",
          got.get("ok") and got["value"] == {"files": [completed, opened], "completed_count": 3, "open_count": 3},
          got)
    for path, rows in ((completed, 3), (opened, 3)):
        try:
            with open(path, encoding="utf-8", newline="") as f:
                text = f.read()
        except OSError as e:
            check(f"{os.path.basename(path)} readable", False, e)
            continue
        lines = text.split("\n")
        check(f"{os.path.basename(path)}: mark, Polish header, {rows} rows, LF only",
              text.startswith(MARK + HEADER_PL + "\n") and text.endswith("\n") and "\r" not in text and
              len(lines) == rows + 2, text)
        if path == completed:
            check("first completed row as written", lines[1] == FIRST_COMPLETED_ROW, lines[1:2])

    got = call("export_orders_csv", {"options": dict(options, directory=os.path.join(folder, "missing"))})
    check("a folder that does not exist is refused",
          got.get("ok") is False and "Wybrana ścieżka nie jest folderem." in str(got.get("error")), got)


def main():
    procs = []
    driver = None
    wd = None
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
        keyring.stdin.write(KEYRING_PASSWORD.encode())
        keyring.stdin.close()
        if not check("keyring on the bus", wait_for(secrets_on_bus, 15)):
            return

        market_log = open(os.path.join(WORK, "market.log"), "w")
        market = subprocess.Popen([MARKET, "--port", "0", "--fixture", FIXTURE, "--log"],
                                  stdout=subprocess.PIPE, stderr=market_log, text=True)
        procs.append(market)
        line = first_line(market, 30)
        if not check("fake marketplace listening", line and line.isdigit(), line):
            return
        origin = f"http://127.0.0.1:{line}"
        env = dict(os.environ, BRV_API_BASE_URL=origin, BRV_PLACES_BASE_URL=origin,
                   FIREBASE_AUTH_EMULATOR_HOST=f"127.0.0.1:{line}")

        port = free_port()
        log = open(os.path.join(WORK, "driver-export.log"), "w")
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=log,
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
        if wd:
            wd.end()
        if driver:
            stop(driver)
        desktop.kill_leftovers()
        for p in reversed(procs):
            stop(p)
        if failures:
            for name in ("driver-export.log", "market.log"):
                path = os.path.join(WORK, name)
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        sys.stdout.write(f"--- {name} (tail) ---\n" + f.read()[-3000:])


main()
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
