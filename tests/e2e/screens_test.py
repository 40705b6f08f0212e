"""Screen tour end to end: the real program in its real window signs in
through its own sign-in form against the loopback fake marketplace (with a
real gnome-keyring on the run's private D-Bus session), then walks the page's
screens with the page's own buttons, found by their visible text: the new
jobs, one request's detail with its quote form, My jobs, route slots and
settings; once in Polish and once in English. Each screen is checked for what
a user relies on there, and a PNG of the window goes to the given folder.

Usage: screens_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                       <fake_marketplace> <fixture> <screenshot folder>
"""
import os
import re
import sys

from e2e_lib import Services, check, finish, sign_in_by_form, wait_for

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE, SHOTS = sys.argv[1:8]
EMAIL = "provider@example.com"
PASSWORD = "secret123"
# A request in the base's radius that is not on a shared route, so its card opens its own detail.
REQUEST_ID = 1202
# Requests of the fixture inside 50 km of the base; 1208 lies in Kraków, far outside.
NEAR = (1202, 1203, 1205, 1206)

# What the user reads on the buttons and screens, per language.
TEXTS = {
    "pl": {
        "history": "Moje zlecenia", "slots": "Przejazdy", "settings": "Ustawienia",
        "detail_back": "← Lista", "history_back": "← Nowe zlecenia", "slots_back": "← Wróć",
        "settings_back": "← Wróć", "submit": "Wyślij wycenę", "type": "Serwis pompy ciepła",
        "count": r"Widocznych: \d+", "slots_title": "Wolne miejsce na trasie", "slots_create": "Nowy przejazd",
    },
    "en": {
        "history": "My jobs", "slots": "Route slots", "settings": "Settings",
        "detail_back": "← List", "history_back": "← New jobs", "slots_back": "← Back",
        "settings_back": "← Back", "submit": "Send quote", "type": "Heat pump service",
        "count": r"Showing: \d+", "slots_title": "Free capacity on route", "slots_create": "New route",
    },
}

def set_settings(tour, name, **changes):
    got = tour.call("settings_get")
    if not check(f"{name}: settings_get answers", got.get("ok") and isinstance(got.get("value"), dict), got):
        return False
    got = tour.call("settings_set", {"settings": dict(got["value"], **changes)})
    return check(f"{name}: settings_set stores it", got.get("ok"), got)


def cards_text(tour):
    return tour.text_of("[data-screen=list] main") or ""


def visit(tour, lang, n):
    """The tour of the five screens in one language; n numbers its screenshots."""
    t = TEXTS[lang]
    # The new jobs: the fixture's requests near the base, each with its number.
    listed = wait_for(lambda: all(f"#{i}" in cards_text(tour) for i in NEAR))
    check(f"{lang}: list shows the fixture's requests near the base {NEAR}", listed, cards_text(tour))
    check(f"{lang}: list leaves out the request far from the base", "#1208" not in cards_text(tour),
          cards_text(tour))
    check(f"{lang}: list nav names My jobs", tour.button(t["history"]), tour.text_of("[data-screen=list] nav"))
    tour.shot(SHOTS, f"{n}1-list-{lang}.png")

    # One request's detail, opened from its card, with the quote form.
    card = tour.wd.find_xpath(f"//*[@data-screen='list']//button[@data-card and contains(., '#{REQUEST_ID}')]")
    if not check(f"{lang}: card of request {REQUEST_ID} found", card, cards_text(tour)):
        return
    tour.wd.click(card)
    heading = f"{t['type']} #{REQUEST_ID}"
    check(f"{lang}: detail shows the request's title {heading!r}",
          wait_for(lambda: tour.text_of("[data-screen=detail] h1") == heading),
          tour.text_of("[data-screen=detail] h1"))
    check(f"{lang}: quote form's send button {t['submit']!r} shows",
          wait_for(lambda: tour.button(t["submit"], "//*[@data-screen='detail']")),
          tour.text_of("[data-screen=detail]"))
    tour.shot(SHOTS, f"{n}2-detail-{lang}.png")
    tour.press(t["detail_back"])
    check(f"{lang}: back from the detail to the list", wait_for(lambda: tour.shown("[data-screen=list]")))

    # My jobs with its count of rows shown.
    tour.press(t["history"])
    check(f"{lang}: My jobs shows its count",
          wait_for(lambda: re.fullmatch(t["count"], tour.text_of("[data-screen=history] [data-count]") or "")),
          tour.text_of("[data-screen=history]"))
    tour.shot(SHOTS, f"{n}3-history-{lang}.png")
    tour.press(t["history_back"])
    check(f"{lang}: back from My jobs to the list", wait_for(lambda: tour.shown("[data-screen=list]")))

    # Route slots: the provider's open slot of the fixture is listed.
    tour.press(t["slots"])
    check(f"{lang}: route slots titled {t['slots_title']!r}",
          wait_for(lambda: tour.content("[data-screen=route_slots] h1") == t["slots_title"]),
          tour.content("[data-screen=route_slots] h1"))
    check(f"{lang}: route slots list the fixture's slot 301",
          wait_for(lambda: tour.shown("[data-screen=route_slots] [data-slot='301']")),
          tour.text_of("[data-screen=route_slots]"))
    check(f"{lang}: route slots offer {t['slots_create']!r}", tour.button(t["slots_create"]))
    tour.shot(SHOTS, f"{n}4-route-slots-{lang}.png")
    tour.press(t["slots_back"])
    check(f"{lang}: back from route slots to the list", wait_for(lambda: tour.shown("[data-screen=list]")))

    # Settings: who is signed in.
    tour.press(t["settings"])
    check(f"{lang}: settings show the signed-in e-mail",
          wait_for(lambda: EMAIL in (tour.content("[data-screen=settings]") or "")),
          tour.content("[data-screen=settings]"))
    tour.shot(SHOTS, f"{n}5-settings-{lang}.png")
    tour.press(t["settings_back"])
    check(f"{lang}: back from settings to the list", wait_for(lambda: tour.shown("[data-screen=list]")))


def scenario(tour):
    """`tour` is the program's start, used through the page's own controls."""
    if not sign_in_by_form(tour, EMAIL, PASSWORD):
        return
    # The list needs a base; set before the tour, then shown again with it.
    if not set_settings(tour, "base", base_latitude=52.2297, base_longitude=21.0122, radius_km=50):
        return
    tour.press("Odśwież", "//*[@data-screen='list']//nav")
    visit(tour, "pl", 1)

    # English chosen on the settings screen and saved, as a user does it.
    tour.press(TEXTS["pl"]["settings"])
    tour.press("English", "//*[@data-screen='settings']")
    check("the page follows the chosen language at once",
          wait_for(lambda: tour.button(TEXTS["en"]["settings_back"])), tour.text_of("[data-screen=settings]"))
    tour.press("Save", "//*[@data-screen='settings']")
    got = wait_for(lambda: (lambda g: g if g.get("ok") and g["value"].get("language") == "en" else None)(
        tour.call("settings_get")))
    check("saving stores English", got, tour.call("settings_get"))
    tour.press(TEXTS["en"]["settings_back"])
    check("back on the list in English", wait_for(lambda: tour.button(TEXTS["en"]["history"])),
          tour.text_of("[data-screen=list] nav"))
    visit(tour, "en", 2)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    for name in os.listdir(SHOTS):
        if name.endswith(".png"):
            os.remove(os.path.join(SHOTS, name))
    with Services(PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE) as services:
        tour = services.ready and services.start()
        if tour:
            scenario(tour)


main()
finish()
