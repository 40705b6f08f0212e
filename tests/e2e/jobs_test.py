"""A provider's work by hand end to end: the real program in its real window,
against the loopback fake marketplace, used only through the page's own
controls (typed into, clicked) and, for the folder, the desktop's own
folder picker driven by key presses.

1. Signed in through the form, the settings screen sets the base from a
   company address, the radius with the slider's keys, Klarna payments and
   English, and saves.
2. A single request's quote: a negative amount, and amounts that are not
   numbers ("abc", a decimal comma), are refused on screen and nothing is
   sent; then the amounts typed are sent. A delivery cluster's quote, refused
   with a comma in its unit price, is sent at a unit price. Both cards read as
   offered, and the marketplace holds exactly one quote of each, with the
   amounts typed.
3. My jobs' CSV export: the range set in the date field's calendar, the
   folder chosen in the real GTK folder picker, the files read back.
4. The program is quit from the tray and started again on the same home:
   the list speaks English and the settings screen shows what was saved.
   Screens in Polish are then photographed for comparison.
PNG screenshots go to the given folder.

Usage: jobs_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                    <fake_marketplace> <fixture> <screenshot folder>
"""
import os
import re
import subprocess
import sys
import tempfile

from e2e_lib import PATIENCE, WORK, Services, check, finish, sign_in_by_form, stays, tray_items, wait_for

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE, SHOTS = sys.argv[1:8]
EMAIL = "provider@example.com"
PASSWORD = "secret123"
# The fixture's company address 11 becomes the base; the radius moves from
# the default 50 km to this by key presses on the slider.
ADDRESS_ID = 11
BASE_LABEL = "ul. Puławska 145, 02-715 Warszawa"
RADIUS_KM = 60
# A single request near the base, and the propane cluster 72 (Piaseczno) with
# its two stops (request: litres), both open for quotes in the fixture.
SOLO_ID = 1202
CLUSTER_ID = 72
CLUSTER_STOPS = {1201: 2000, 1210: 1500}
TRAVEL, SERVICE = "80", "350.50"
UNIT_PRICE, DROP_FEE = "4.25", "30"
# Rows of the export: the fixture's history from this day on.
EXPORT_FROM = "2025-02-01"
MARK = "\ufeff"
# The export speaks the saved language (English by then): its file names and header.
HEADER_EN = "id,status,type,description,customer_city,lat,lng,created_at,updated_at,customer_pesel"
EXPORT_DONE_EN = "Saved 2 file(s): completed 3, open 3."
FIRST_COMPLETED_ROW = ('1101,COMPLETED,heatingFuelDelivery,"Dostawa 2 000 l propanu, wjazd od ul. ""Leśnej""",'
                       "Józefów,52.1366,21.2347,2025-02-03T09:15:00+01:00,2025-02-04T14:30:00+01:00,58031204561")

TEXTS = {
    "pl": {
        "settings": "Ustawienia", "save": "Zapisz", "saved": "Zapisano", "settings_back": "← Wróć",
        "radius": "Promień działania: {km} km", "base": "Baza obsługi: ", "history": "Moje zlecenia",
        "history_back": "← Nowe zlecenia", "detail_back": "← Lista", "submit": "Wyślij wycenę",
        "offered": "Oferta złożona", "negative": "Kwoty nie mogą być ujemne.", "total": "Razem brutto: {} PLN",
        "unreadable": "Wpisz kwotę cyframi, z kropką jako separatorem dziesiętnym, np. 12.50.",
        "cluster_total": "Suma brutto (wszystkie przystanki): {} PLN", "export": "Eksport CSV",
        "export_title": "Eksport zamówień CSV", "pick": "Wybierz folder i eksportuj", "cancel": "Anuluj",
        "folder_title": "Wybierz folder docelowy",
    },
    "en": {
        "settings": "Settings", "save": "Save", "saved": "Saved", "settings_back": "← Back",
        "radius": "Service radius: {km} km", "base": "Service base: ", "history": "My jobs",
        "history_back": "← New jobs", "detail_back": "← List", "submit": "Send quote",
        "offered": "Offer submitted", "negative": "Amounts cannot be negative.", "total": "Total gross: {} PLN",
        "unreadable": "Enter the amount in digits, with a point as the decimal separator, e.g. 12.50.",
        "cluster_total": "Gross total (all stops): {} PLN", "export": "Export CSV",
        "export_title": "Export orders CSV", "pick": "Choose folder and export", "cancel": "Cancel",
        "folder_title": "Choose destination folder",
    },
}

SETTINGS = "//*[@data-screen='settings']"
DETAIL = "//*[@data-screen='detail']"
EXPORT = "//*[@data-panel='export']"
SOLO_CARD = f"//*[@data-screen='list']//button[@data-card='solo' and contains(., '#{SOLO_ID}')]"
# Keys of the W3C actions: Home and the right arrow.
HOME, RIGHT = "\ue011", "\ue014"


def cluster_card(locality):
    return f"//*[@data-screen='list']//button[@data-card='cluster' and contains(., '{locality}')]"


def x11(*args):
    return subprocess.run([XTOOL, *args], capture_output=True, text=True, timeout=PATIENCE)


def settings_by_hand(app):
    """The settings screen's own controls: base, radius, Klarna, English; then Save."""
    t = TEXTS["pl"]
    app.press(t["settings"], "//*[@data-screen='list']//nav")
    address = wait_for(lambda: app.shown(f"[data-screen=settings] [data-address='{ADDRESS_ID}']"))
    if not check("settings list the company addresses", address, app.content("[data-screen=settings]")):
        return False
    app.wd.click(address)
    check("the chosen company address becomes the base",
          wait_for(lambda: app.wd.find(f"[data-screen=settings] [data-address='{ADDRESS_ID}'][data-base=yes]"))
          and BASE_LABEL in (app.content("[data-screen=settings] [data-base-line]") or ""),
          app.content("[data-screen=settings] [data-base-line]"))

    slider = app.shown("[data-screen=settings] input[type=range]")
    if not check("radius slider shows", slider):
        return False
    # Home goes to the slider's 10 km; each right arrow adds its 1 km step.
    app.wd.type(slider, HOME + RIGHT * (RADIUS_KM - 10))
    radius_line = t["radius"].format(km=RADIUS_KM)
    check(f"radius slider reads {RADIUS_KM} km",
          wait_for(lambda: radius_line in (app.content("[data-screen=settings]") or "")),
          app.wd.execute("return document.querySelector('[data-screen=settings] input[type=range]').value;"))

    klarna = wait_for(lambda: app.shown("[data-screen=settings] input[data-pay=accept_klarna]"))
    if check("Klarna payment box shows", klarna):
        app.wd.click(klarna)
        check("Klarna payments switched on",
              wait_for(lambda: app.wd.execute("return document.querySelector(arguments[0]).checked;",
                                              ["[data-screen=settings] input[data-pay=accept_klarna]"])))

    app.press("English", SETTINGS)
    en = TEXTS["en"]
    check("the settings screen follows English at once", wait_for(lambda: app.button(en["save"], SETTINGS)),
          app.text_of("[data-screen=settings]"))
    app.press(en["save"], SETTINGS)
    check("saving says it saved",
          wait_for(lambda: en["saved"] in (app.text_of("[data-screen=settings]") or "")),
          app.text_of("[data-screen=settings]"))
    app.shot(SHOTS, "11-settings-saved-en.png")
    app.press(en["settings_back"], SETTINGS)
    return check("back on the list in English", wait_for(lambda: app.button(en["history"])),
                 app.text_of("[data-screen=list] nav"))


def field(app, name):
    return wait_for(lambda: app.shown(f"[data-screen=detail] [data-panel=quote] [name={name}]"))


def total_text(app):
    return app.text_of("[data-screen=detail] [data-total]")


def shot_with_total(app, file):
    """A screenshot with the form's total in view (typing scrolls only to the field)."""
    app.wd.execute("document.querySelector('[data-screen=detail] [data-total]')?.scrollIntoView({block: 'center'});")
    app.shot(SHOTS, file)


def send_button(app, lang):
    return app.button(TEXTS[lang]["submit"], DETAIL)


def refused(app, lang, what):
    """The form says how to write an amount, and its send button is off; a press on it sends
    nothing (the marketplace's count of quotes, checked at the end, holds one of each)."""
    t = TEXTS[lang]
    check(f"{what} is refused with how to write it",
          wait_for(lambda: app.text_of("[data-screen=detail] [data-panel=quote] [role=alert]") == t["unreadable"]),
          app.text_of("[data-screen=detail] [data-panel=quote]"))
    button = send_button(app, lang)
    check(f"the send button is off for {what}",
          button and app.wd.execute("return arguments[0].disabled;", [{app.wd.ELEMENT: button}]) is True)
    if button:
        app.wd.click(button)


def solo_quote(app, market):
    en = TEXTS["en"]
    card = wait_for(lambda: app.wd.find_xpath(SOLO_CARD))
    if not check(f"card of request {SOLO_ID} listed", card, app.text_of("[data-screen=list] main")):
        return False
    app.wd.click(card)
    travel, service, comment = field(app, "travel"), field(app, "service"), field(app, "comment")
    if not check("quote form shows travel, service and comment", travel and service and comment,
                 app.text_of("[data-screen=detail]")):
        return False

    # A negative amount: the refusal shows, the button is off, nothing goes out.
    app.wd.type(travel, "-20")
    check("a negative amount shows the refusal",
          wait_for(lambda: app.text_of("[data-screen=detail] [data-panel=quote] [role=alert]") == en["negative"]),
          app.text_of("[data-screen=detail] [data-panel=quote]"))
    button = send_button(app, "en")
    check("the send button is off with a negative amount",
          button and app.wd.execute("return arguments[0].disabled;", [{app.wd.ELEMENT: button}]) is True)
    sent_before = len(market.requests("POST /api/v1/offers"))
    if button:
        app.wd.click(button)
    check("nothing is sent with a negative amount",
          stays(lambda: len(market.requests("POST /api/v1/offers")) == sent_before and
                app.shown("[data-screen=detail]"), 1.5), market.requests("POST /api/v1/offers"))
    shot_with_total(app, "12-quote-negative-en.png")

    # Amounts that are not numbers: letters, and the decimal comma of Polish.
    for entry in ("abc", "80,50"):
        check(f"the travel cost {entry!r} stays as typed", app.wd.retype(travel, entry), app.wd.value(travel))
        refused(app, "en", f"a travel cost of {entry!r}")
    shot_with_total(app, "12-quote-unreadable-en.png")

    check("the travel cost is typed over the refused one", app.wd.retype(travel, TRAVEL), app.wd.value(travel))
    app.wd.type(service, SERVICE)
    app.wd.type(comment, "Przegląd i czyszczenie, dojazd w cenie.")
    check("the refusal is gone once the amounts are sound",
          wait_for(lambda: not app.wd.find("[data-screen=detail] [data-panel=quote] [role=alert]")))
    check("the total adds travel and service", wait_for(lambda: total_text(app) == en["total"].format("430.50")),
          total_text(app))
    shot_with_total(app, "13-quote-total-en.png")
    app.press(en["submit"], DETAIL)
    check("sending returns to the list", wait_for(lambda: app.shown("[data-screen=list]")),
          app.text_of("#root"))
    check(f"request {SOLO_ID}'s card reads offered",
          wait_for(lambda: en["offered"] in (app.wd.text(app.wd.find_xpath(SOLO_CARD) or "") or "")),
          app.text_of("[data-screen=list] main"))
    return True


def cluster_quote(app):
    en = TEXTS["en"]
    card = wait_for(lambda: app.wd.find_xpath(cluster_card("Piaseczno")))
    if not check(f"card of cluster {CLUSTER_ID} (Piaseczno) listed", card, app.text_of("[data-screen=list] main")):
        return False
    app.wd.click(card)
    check("cluster detail names the route",
          wait_for(lambda: "Piaseczno" in (app.text_of("[data-screen=detail] h1") or "")),
          app.text_of("[data-screen=detail] h1"))
    check("cluster detail lists both stops",
          wait_for(lambda: all(f"#{i}" in (app.text_of("[data-screen=detail] [data-stops]") or "")
                               for i in CLUSTER_STOPS)),
          app.text_of("[data-screen=detail] [data-stops]"))
    unit, drop = field(app, "unit_price"), field(app, "drop_fee")
    if not check("cluster quote shows unit price and drop fee", unit and drop, app.text_of("[data-screen=detail]")):
        return False
    app.wd.type(unit, UNIT_PRICE.replace(".", ","))
    refused(app, "en", "a unit price with a comma")
    check("the unit price is typed over the refused one", app.wd.retype(unit, UNIT_PRICE), app.wd.value(unit))
    app.wd.type(drop, DROP_FEE)
    # 4.25 zł/l × 3,500 l plus 30 zł at each of the 2 stops.
    check("the cluster total counts every stop",
          wait_for(lambda: total_text(app) == en["cluster_total"].format("14935.00")), total_text(app))
    shot_with_total(app, "14-cluster-quote-en.png")
    app.press(en["submit"], DETAIL)
    check("sending the cluster quote returns to the list", wait_for(lambda: app.shown("[data-screen=list]")),
          app.text_of("#root"))
    check("the cluster's card reads offered",
          wait_for(lambda: en["offered"] in (app.wd.text(app.wd.find_xpath(cluster_card("Piaseczno")) or "") or "")),
          app.text_of("[data-screen=list] main"))
    app.shot(SHOTS, "15-list-offered-en.png")
    return True


def quotes_reached_market(market):
    """The marketplace's own record of the quotes, read with a token of the test's own."""
    # The fake writes its request log a moment after answering.
    check("one single quote and one cluster quote posted",
          wait_for(lambda: len(market.requests("POST /api/v1/offers")) == 1 and
                   len(market.requests(f"POST /api/v1/delivery-clusters/{CLUSTER_ID}/offers")) == 1),
          market.requests("POST /api/v1/"))
    token = market.id_token(EMAIL, PASSWORD)
    status, offers = market.http("GET", "/api/v1/offers?status=pending", token=token)
    if not check("marketplace lists its pending quotes", status == 200 and isinstance(offers, list), offers):
        return
    by_request = {o["assistance_request_id"]: o for o in offers}
    solo = by_request.get(SOLO_ID, {})
    check("the single quote holds the amounts typed",
          solo.get("travel_cost_gross") == float(TRAVEL) and solo.get("assistance_cost_gross") == float(SERVICE) and
          solo.get("description") == "Przegląd i czyszczenie, dojazd w cenie.", solo)
    for request_id, litres in CLUSTER_STOPS.items():
        stop = by_request.get(request_id, {})
        check(f"the cluster quote for stop {request_id} holds the unit price and drop fee typed",
              stop.get("assistance_cost_gross") == round(litres * float(UNIT_PRICE), 2) and
              stop.get("travel_cost_gross") == float(DROP_FEE), stop)


def completion_shown(desktop, picker_id):
    """True while the picker's location field shows its list of completions (a window of its own)."""
    return any(w["class"] == "brivolta-provider" and w["role"] == "" and w["state"] == "mapped" and
               w["id"] != picker_id for w in desktop.x_windows())


def choose_folder(desktop, which, folder):
    """Chooses `folder` in the GTK folder picker `which` by key presses; True once the picker closed.

    The picker may start in Recent, which offers no folder to choose: alt+Home
    goes to the home folder first. The location field (ctrl+L) appears a frame
    later, and keys that come before it are lost; so the parent folder goes in
    first, and once the field lists the parent's folders (its completions in a
    window of their own) the field is surely there: the rest of the path goes
    in, its trailing slash leaving nothing to complete (the folder is empty),
    and Enter chooses the folder.
    """
    parent, name = os.path.split(folder)
    picker_id = which.split(":", 1)[1]
    for attempt in range(3):
        typed = (x11("key", which, "alt+Home", "ctrl+l", "ctrl+a").returncode == 0 and
                 x11("type", which, parent + "/").returncode == 0)
        if typed and wait_for(lambda: completion_shown(desktop, picker_id), 30):
            if x11("type", which, name + "/").returncode == 0 and x11("key", which, "Return").returncode == 0:
                if wait_for(lambda: desktop.x_state(which) != "mapped", 30):
                    return True
        if desktop.x_state(which) != "mapped":
            return True
    # What the picker showed, for the failure's reader.
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "picker-left-open.png")])
    return False


def pick_in_calendar(app, trigger, day):
    """Opens the date field and goes back month by month to `day`, then picks it."""
    app.wd.click(trigger)
    target = f"{EXPORT}//div[contains(@class,'date-field-pop')]//button[@data-day='{day}']"
    back = f"{EXPORT}//div[contains(@class,'date-field-pop')]//button[@aria-label='Previous month']"
    for _ in range(120):
        found = app.wd.find_xpath(target)
        if found:
            return app.wd.click(found)
        previous = app.wd.find_xpath(back)
        if not previous:
            return False
        app.wd.click(previous)
    return False


def export_by_hand(app, desktop, folder):
    """My jobs' export dialog, the range from the calendar, the folder from the real picker."""
    en = TEXTS["en"]
    app.press(en["history"], "//*[@data-screen='list']//nav")
    app.press(en["export"], "//*[@data-screen='history']")
    panel = wait_for(lambda: app.shown("[data-panel=export]"))
    if not check("the export dialog opens", panel and app.text_of("[data-panel=export] h2") == en["export_title"],
                 app.text_of("#root")):
        return
    triggers = app.wd.request("POST", app.wd.s("/elements"),
                              {"using": "css selector", "value": "[data-panel=export] .date-field-trigger"})["value"]
    check("the export dialog has its two date fields", len(triggers) == 2, triggers)
    if len(triggers) != 2:
        return
    check(f"the calendar picks {EXPORT_FROM}", pick_in_calendar(app, triggers[0][app.wd.ELEMENT], EXPORT_FROM))
    check("the From field shows the day picked",
          wait_for(lambda: app.wd.text(triggers[0][app.wd.ELEMENT]).startswith("1 Feb 2025")),
          app.wd.text(triggers[0][app.wd.ELEMENT]))
    app.shot(SHOTS, "16-export-dialog-en.png")

    app.record_toasts()
    app.press(en["pick"], EXPORT)
    picker = wait_for(desktop.x_dialog)
    if not check("the folder picker opens with its title", picker and picker["title"] == en["folder_title"],
                 desktop.x_windows()):
        return
    which = "id:" + picker["id"]
    check("the folder picker closes with the folder chosen", choose_folder(desktop, which, folder),
          desktop.x_windows())
    # The export's answer closes the dialog and is told in a message; only
    # then are the files complete (each is written under a hidden temporary
    # name and renamed).
    check("the dialog closes after the export", wait_for(lambda: not app.wd.find("[data-panel=export]")),
          app.text_of("#root"))
    check("the export tells what it saved", wait_for(lambda: EXPORT_DONE_EN in app.toasts()), app.toasts())
    names = sorted(os.listdir(folder))
    pattern = re.compile(rf"morvalisto-(completed|open)-{EXPORT_FROM}_(\d{{4}}-\d{{2}}-\d{{2}})\.csv")
    check("two CSV files named by status and range, nothing else left in the folder", len(names) == 2 and
          all(pattern.fullmatch(n) for n in names) and
          {pattern.fullmatch(n).group(1) for n in names} == {"completed", "open"}, names)
    # For the eye: the result's toast over My jobs, which takes no clicks.
    app.shot(SHOTS, "17-export-toast-en.png")
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8", newline="") as f:
            text = f.read()
        lines = text.split("\n")
        check(f"{name}: mark, English header, three rows, LF only",
              text.startswith(MARK + HEADER_EN + "\n") and text.endswith("\n") and "\r" not in text and
              len(lines) == 3 + 2, text)
        if name.startswith("morvalisto-completed-"):
            check("the first completed row as the fixture holds it", lines[1] == FIRST_COMPLETED_ROW, lines[1:2])
    app.press(en["history_back"], "//*[@data-screen='history']")


def after_restart(app):
    en = TEXTS["en"]
    check("the restarted program shows the list", wait_for(lambda: app.shown("[data-screen=list]")),
          app.text_of("#root"))
    check("the list speaks the saved English", wait_for(lambda: app.button(en["history"])),
          app.text_of("[data-screen=list] nav"))
    check(f"the list still reads request {SOLO_ID} offered",
          wait_for(lambda: en["offered"] in (app.wd.text(app.wd.find_xpath(SOLO_CARD) or "") or "")),
          app.text_of("[data-screen=list] main"))
    app.press(en["settings"], "//*[@data-screen='list']//nav")
    screen = "[data-screen=settings]"
    check("settings show the saved radius",
          wait_for(lambda: en["radius"].format(km=RADIUS_KM) in (app.content(screen) or "")) and
          app.wd.execute("return document.querySelector(arguments[0]).value;",
                         [screen + " input[type=range]"]) == str(RADIUS_KM), app.content(screen))
    check("settings show the saved base",
          en["base"] in (app.content(screen + " [data-base-line]") or "") and
          BASE_LABEL in (app.content(screen + " [data-base-line]") or ""), app.content(screen + " [data-base-line]"))
    check("settings show English chosen",
          app.wd.execute("return [...document.querySelectorAll(arguments[0])].filter(b => "
                         "b.getAttribute('aria-pressed') === 'true').map(b => b.textContent);",
                         [screen + " [data-panel=language] button"]) == ["English"])
    check("settings show Klarna payments on",
          wait_for(lambda: app.wd.execute("const b = document.querySelector(arguments[0]); return !!b && b.checked;",
                                          [screen + " input[data-pay=accept_klarna]"])))
    app.shot(SHOTS, "21-settings-restarted-en.png")


def polish_views(app):
    """The same screens in Polish, for the eye: quote form, cluster, export dialog."""
    pl = TEXTS["pl"]
    app.press("Polski", SETTINGS)
    app.press(pl["save"], SETTINGS)
    check("Polish saved", wait_for(lambda: pl["saved"] in (app.text_of("[data-screen=settings]") or "")))
    app.press(pl["settings_back"], SETTINGS)
    check("back on the list in Polish", wait_for(lambda: app.button(pl["history"])))

    card = wait_for(lambda: app.wd.find_xpath(
        "//*[@data-screen='list']//button[@data-card='solo' and contains(., '#1205')]"))
    if check("card of request 1205 listed", card):
        app.wd.click(card)
        travel, service = field(app, "travel"), field(app, "service")
        if travel and service:
            app.wd.type(travel, "120")
            app.wd.type(service, "99,99")
            refused(app, "pl", "a service cost with a comma")
            shot_with_total(app, "22-quote-unreadable-pl.png")
            check("the service cost is typed over the refused one", app.wd.retype(service, "99.99"),
                  app.wd.value(service))
        check("the Polish total", wait_for(lambda: total_text(app) == pl["total"].format("219.99")),
              total_text(app))
        shot_with_total(app, "22-quote-total-pl.png")
        app.press(pl["detail_back"], DETAIL)

    card = wait_for(lambda: app.wd.find_xpath(cluster_card("Grodzisk")))
    if check("card of cluster 71 (Grodzisk Mazowiecki) listed", card, app.text_of("[data-screen=list] main")):
        app.wd.click(card)
        unit = field(app, "unit_price")
        if unit:
            app.wd.type(unit, "1450")
        # Pellet in kilograms is priced per tonne: 1,450 zł/t × 5 t.
        check("the Polish cluster total",
              wait_for(lambda: total_text(app) == pl["cluster_total"].format("7250.00")), total_text(app))
        shot_with_total(app, "23-cluster-quote-pl.png")
        app.press(pl["detail_back"], DETAIL)

    app.press(pl["history"], "//*[@data-screen='list']//nav")
    app.press(pl["export"], "//*[@data-screen='history']")
    check("the Polish export dialog", wait_for(lambda: app.text_of("[data-panel=export] h2") == pl["export_title"]))
    app.shot(SHOTS, "24-export-dialog-pl.png")
    app.press(pl["cancel"], EXPORT)
    check("cancel closes the export dialog", wait_for(lambda: not app.wd.find("[data-panel=export]")))


def main():
    os.makedirs(SHOTS, exist_ok=True)
    for name in os.listdir(SHOTS):
        if name.endswith(".png"):
            os.remove(os.path.join(SHOTS, name))
    with Services(PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE) as services:
        app = services.ready and services.start("first")
        if not app or not sign_in_by_form(app, EMAIL, PASSWORD):
            return
        if not settings_by_hand(app):
            return
        if solo_quote(app, services.market) and cluster_quote(app):
            quotes_reached_market(services.market)
        export_by_hand(app, services.desktop, tempfile.mkdtemp(prefix="csv-", dir=WORK))

        # Quit from the tray, as a user ends the program; the next start finds its saved state.
        desktop = services.desktop
        item = wait_for(lambda: (tray_items(services.tray_log) or [None])[0])
        check("Quit chosen from the tray", item is not None and desktop.tray_click(item, "Quit"),
              tray_items(services.tray_log))
        check("the program ended", wait_for(lambda: not desktop.program_pids()), desktop.program_pids())
        app.close()
        app = services.start("second")
        if not app:
            return
        after_restart(app)
        polish_views(app)


main()
finish()
