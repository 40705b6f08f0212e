"""Work-screen commands end to end: the real program in its real window signs
in against the loopback fake marketplace (with a real gnome-keyring on the
run's private D-Bus session), then calls the request, quote, team, driver,
payment, profile and route-slot commands through the page's own bridge and
checks their answers and what reached the marketplace.

Usage: workflow_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                        <fake_marketplace> <fixture>
"""
import sys

from e2e_lib import Services, check, finish, stays, wait_for

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE = sys.argv[1:7]
EMAIL = "provider@example.com"
PASSWORD = "secret123"
MISSING_BASE = "Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość)."


def scenario(app, market):
    call = app.call
    market_log = market.requests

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
        lambda: market_log("GET /api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=50&status=PENDING")))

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


with Services(PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE) as services:
    app = services.ready and services.start()
    if app:
        scenario(app, services.market)
finish()
