"""Workflow commands end to end: the real program in its real window, signed
in against the loopback fake marketplace (which also answers the identity
service and the place search), called through the page's own bridge: company
addresses, place search, adopting an address as the base, the order history,
and a CSV export into a temporary folder that is then read back.

Usage: export_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                      <fake_marketplace> <fixture> <screenshot folder>
"""
import os
import sys

from e2e_lib import WORK, Services, check, finish

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE, SHOTS = sys.argv[1:8]
MARK = "\ufeff"
HEADER_PL = "id,status,typ,opis,miasto_klienta,lat,lng,utworzono,zakonczono,pesel_klienta"
FIRST_COMPLETED_ROW = ('1101,COMPLETED,heatingFuelDelivery,"Dostawa 2 000 l propanu, wjazd od ul. ""Leśnej""",'
                       "Józefów,52.1366,21.2347,2025-02-03T09:15:00+01:00,2025-02-04T14:30:00+01:00,58031204561")


def scenario(app):
    call = app.call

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


with Services(PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE) as services:
    app = services.ready and services.start()
    if app:
        scenario(app)
finish()
