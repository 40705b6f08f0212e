"""Screen tour end to end: the real program in its real window signs in
through its own sign-in form against the loopback fake marketplace (with a
real gnome-keyring on the run's private D-Bus session), then walks the page's
screens with the page's own buttons, found by their visible text: the new
jobs, one request's detail with its quote form, My jobs, route slots and
settings; once in Polish and once in English. Each screen is checked for what
a user relies on there, and a PNG of the window goes to the given folder.
The look is checked where the web view draws it: the drop-downs read on the
window's own pixels (closed, and open as the desktop shows their list), the
online switch's and a cancel button's colours, and a route slot's failed
action whose text a refresh clears.

Usage: screens_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                       <fake_marketplace> <fixture> <screenshot folder>
"""
import ctypes
import os
import re
import struct
import subprocess
import sys
import zlib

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
        "online": "Online", "offline": "Offline", "refresh": "Odśwież", "mark_full": "Oznacz FULL",
        "cancel": "Anuluj", "job_back": "← Moje zlecenia", "form_back": "← Wróć", "commodity": "Towar",
        "packaging": "Pakowanie", "pick": "Wybierz z listy", "assign": "Kierowca / serwisant",
    },
    "en": {
        "history": "My jobs", "slots": "Route slots", "settings": "Settings",
        "detail_back": "← List", "history_back": "← New jobs", "slots_back": "← Back",
        "settings_back": "← Back", "submit": "Send quote", "type": "Heat pump service",
        "count": r"Showing: \d+", "slots_title": "Free capacity on route", "slots_create": "New route",
        "online": "Online", "offline": "Offline", "refresh": "Refresh", "mark_full": "Mark FULL",
        "cancel": "Cancel", "job_back": "← My jobs", "form_back": "← Back", "commodity": "Commodity",
        "packaging": "Packaging", "pick": "Choose from list", "assign": "Driver / technician",
    },
}

# The theme's colours as the web view computes them.
OK_GREEN, DANGER_RED, WHITE = "rgb(46, 204, 113)", "rgb(231, 76, 60)", "rgb(255, 255, 255)"
# The main window's X id, once the program is up.
MAIN_ID = []
# A job of My jobs in progress: its detail offers the driver picker and the employee assignment.
JOB_ID = 1207
JOB_FROM = "2025-03-01"


def png_pixels(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            step = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    raw, stride, rows, prev = zlib.decompress(idat), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = prev[i], prev[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def luminance(rgb):
    lin = [c / 255 / 12.92 if c / 255 <= 0.04045 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in rgb]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]


def text_contrast(path, left, top, right, bottom):
    """Contrast of the box's text with its background, read off a picture: the background is
    the box's commonest colour, the text the pixel that stands out most from it."""
    _, _, rows = png_pixels(path)
    pixels = [rows[y][x] for y in range(int(top), int(bottom)) for x in range(int(left), int(right))]
    back = max(set(pixels), key=pixels.count)
    lb = luminance(back)
    return max((max(lb, luminance(p)) + 0.05) / (min(lb, luminance(p)) + 0.05) for p in set(pixels))


def control_of(tour, label):
    """A selector of the control that the caption `label` names, or None."""
    target = tour.wd.execute("return [...document.querySelectorAll('label')]"
                             ".find(l => l.textContent === arguments[0])?.htmlFor || null;", [label])
    return f'[id="{target}"]' if target else None


def rect_of(tour, css):
    """The element's box in the window (left, top, right, bottom), or None."""
    return tour.wd.execute("const e = document.querySelector(arguments[0]); if (!e) return null; "
                           "e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect(); "
                           "return [r.left, r.top, r.right, r.bottom];", [css])


def pointer_click(x, y):
    """A real mouse click at a point of the screen (XTest): only a press of the pointer opens the
    desktop's own list of a drop-down; the driver's click does not."""
    x11, xtest = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(x11.XOpenDisplay(None))
    xtest.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
    xtest.XTestFakeButtonEvent(display, 1, 1, 0)
    xtest.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def popup_shown(desktop):
    """The drop-down's list: a window of the program's own besides the main one, mapped."""
    return any(w["class"] == "brivolta-provider" and w["role"] == "" and w["state"] == "mapped"
               for w in desktop.x_windows())


def drop_downs(tour, desktop, what, labels, open_label, shot):
    """Each drop-down captioned by one of `labels` reads at 4.5:1 or better on the window's own
    pixels; the one captioned `open_label` is opened by the pointer and its list photographed
    from the screen (it is a window of the desktop's, outside the page)."""
    path = os.path.join(SHOTS, shot + ".png")
    boxes = {label: control_of(tour, label) for label in labels}
    for label, css in boxes.items():
        rect = css and rect_of(tour, css)
        if not check(f"{what}: drop-down {label!r} shown", rect, tour.text_of("#root")):
            continue
        tour.shot(SHOTS, shot + ".png")
        left, top, right, bottom = rect
        # Inside the border, left of the arrow: the chosen entry's text on the control's face.
        ratio = text_contrast(path, left + 6, top + 6, left + (right - left) * 0.6, bottom - 6)
        check(f"{what}: drop-down {label!r} reads at {ratio:.1f}:1 (at least 4.5:1)", ratio >= 4.5)
    css = boxes.get(open_label)
    rect = css and rect_of(tour, css)
    if not rect:
        return
    closed, opened = os.path.join(SHOTS, shot + "-closed-screen.png"), os.path.join(SHOTS, shot + "-open.png")
    subprocess.run(["import", "-window", "root", "-depth", "8", closed])
    window = tour.wd.request("GET", tour.wd.s("/window/rect")).get("value") or {}
    pointer_click(window.get("x", 0) + (rect[0] + rect[2]) / 2, window.get("y", 0) + (rect[1] + rect[3]) / 2)
    if check(f"{what}: the list of {open_label!r} opens", wait_for(lambda: popup_shown(desktop)),
             desktop.x_windows()):
        before = png_pixels(closed)[2]
        seen = []

        def readable():
            # The list is where the screen changed; inside it, its entries on its background.
            # A list mapped but not yet painted reads as one colour: the screen is read again.
            subprocess.run(["import", "-window", "root", "-depth", "8", opened])
            box = changed_box(before, png_pixels(opened)[2])
            seen[:] = [box, text_contrast(opened, box[0] + 2, box[1] + 2, box[2] - 2, box[3] - 2) if box else 0]
            return seen[1] >= 4.5

        wait_for(readable, step=0.5)
        check(f"{what}: the open list of {open_label!r} reads at {seen[1]:.1f}:1 (at least 4.5:1)", seen[1] >= 4.5,
              seen[0])
    subprocess.run([XTOOL, "key", "id:" + MAIN_ID[0], "Escape"])
    check(f"{what}: the list of {open_label!r} closes", wait_for(lambda: not popup_shown(desktop)),
          desktop.x_windows())
    os.remove(closed)


def changed_box(a, b):
    """The smallest box (left, top, right, bottom) holding every pixel that differs between two
    pictures' rows, or None."""
    ys = [y for y in range(len(a)) if a[y] != b[y]]
    if not ys:
        return None
    xs = [x for y in ys for x in range(len(a[y])) if a[y][x] != b[y][x]]
    return min(xs), ys[0], max(xs) + 1, ys[-1] + 1


def pick_from(tour, day):
    """My jobs' From field set to `day` in its calendar, going back month by month."""
    trigger = tour.wd.find("[data-screen=history] .date-field-trigger")
    if not trigger or not tour.wd.click(trigger):
        return False
    pop = "//*[@data-screen='history']//div[contains(@class,'date-field-pop')]"
    for _ in range(120):
        found = tour.wd.find_xpath(f"{pop}//button[@data-day='{day}']")
        if found:
            return tour.wd.click(found)
        previous = tour.wd.find_xpath(f"{pop}//button[@aria-label='Previous month']")
        if not previous or not tour.wd.click(previous):
            return False
    return False


def colours(tour, css):
    return tour.wd.execute("const e = document.querySelector(arguments[0]); if (!e) return null; "
                           "const c = getComputedStyle(e); return [c.color, c.borderTopColor];", [css])


def switch_colours(tour, lang, n):
    """The online switch shows its state in green or red, and is photographed both ways."""
    t, switch = TEXTS[lang], "[data-screen=list] [data-online]"
    for state, label, colour in (("off", t["offline"], DANGER_RED), ("on", t["online"], OK_GREEN),
                                 ("off", t["offline"], DANGER_RED)):
        if tour.wd.execute("return document.querySelector(arguments[0])?.dataset.online;", [switch]) != state:
            tour.press(TEXTS[lang]["online" if state == "off" else "offline"], "//*[@data-screen='list']//nav")
        shown = wait_for(lambda: tour.shown(f"{switch}[data-online={state}]:not(:disabled)"))
        check(f"{lang}: the switch reads {label!r}", shown and tour.wd.text(shown) == label, tour.text_of(switch))
        check(f"{lang}: the switch {label!r} is drawn in its colour", colours(tour, switch) == [colour, colour],
              colours(tour, switch))
        tour.shot(SHOTS, f"{n}1-switch-{'online' if state == 'on' else 'offline'}-{lang}.png")


def stale_slot_action(tour, market, lang, n):
    """A slot cancelled elsewhere while the list shows it open: marking it full fails with the
    marketplace's text, and the next refresh clears that text."""
    t = TEXTS[lang]
    token = market.id_token(EMAIL, PASSWORD)
    status, slot = market.http("POST", "/api/v1/route-slots", {
        "origin_label": "Radom", "origin_lat": 51.4027, "origin_lng": 21.1471, "dest_label": "Kielce",
        "dest_lat": 50.8661, "dest_lng": 20.6286, "travel_date": "2030-05-06", "commodity": "PELLET",
        "packaging": "BAGGED", "free_qty": 800, "qty_unit": "kg", "free_stops": 2}, token=token)
    if not check(f"{lang}: a slot of the test's own is published", status == 201, slot):
        return
    card = f"[data-screen=route_slots] [data-slot='{slot['id']}']"
    tour.press(t["refresh"], "//*[@data-screen='route_slots']")
    if not check(f"{lang}: the new slot is listed open", wait_for(lambda: tour.shown(card + " button")),
                 tour.text_of("[data-screen=route_slots]")):
        return
    check(f"{lang}: a slot's cancel button is red",
          colours(tour, card + " button:nth-child(2)") == [DANGER_RED, "rgb(58, 58, 60)"],
          colours(tour, card + " button:nth-child(2)"))
    status, _ = market.http("PATCH", f"/api/v1/route-slots/{slot['id']}", {"action": "cancel"}, token=token)
    check(f"{lang}: the slot is cancelled at the marketplace", status == 200)
    tour.press(t["mark_full"], f"//*[@data-slot='{slot['id']}']")
    prompt = wait_for(lambda: (lambda v: v if isinstance(v, str) else None)(
        tour.wd.request("GET", tour.wd.s("/alert/text")).get("value")), 10)
    check(f"{lang}: marking full asks first", prompt, prompt)
    tour.wd.request("POST", tour.wd.s("/alert/accept"), {})
    error = wait_for(lambda: tour.text_of("[data-screen=route_slots] [data-error]"))
    check(f"{lang}: the marketplace's refusal shows", error, tour.text_of("[data-screen=route_slots]"))
    tour.shot(SHOTS, f"{n}4-route-slots-failed-{lang}.png")
    tour.press(t["refresh"], "//*[@data-screen='route_slots']")
    check(f"{lang}: a refresh clears the text and shows the slot cancelled",
          wait_for(lambda: not tour.wd.find("[data-screen=route_slots] [data-error]") and
                   tour.shown(card + " [data-status=CANCELLED]"), 20), tour.text_of("[data-screen=route_slots]"))
    tour.shot(SHOTS, f"{n}4-route-slots-refreshed-{lang}.png")


def set_settings(tour, name, **changes):
    got = tour.call("settings_get")
    if not check(f"{name}: settings_get answers", got.get("ok") and isinstance(got.get("value"), dict), got):
        return False
    got = tour.call("settings_set", {"settings": dict(got["value"], **changes)})
    return check(f"{name}: settings_set stores it", got.get("ok"), got)


def cards_text(tour):
    return tour.text_of("[data-screen=list] main") or ""


def visit(tour, services, lang, n):
    """The tour of the five screens in one language; n numbers its screenshots."""
    t = TEXTS[lang]
    # The new jobs: the fixture's requests near the base, each with its number.
    listed = wait_for(lambda: all(f"#{i}" in cards_text(tour) for i in NEAR))
    check(f"{lang}: list shows the fixture's requests near the base {NEAR}", listed, cards_text(tour))
    check(f"{lang}: list leaves out the request far from the base", "#1208" not in cards_text(tour),
          cards_text(tour))
    check(f"{lang}: list nav names My jobs", tour.button(t["history"]), tour.text_of("[data-screen=list] nav"))
    tour.shot(SHOTS, f"{n}1-list-{lang}.png")
    switch_colours(tour, lang, n)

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

    # A job in progress (March 2025: the range starts there): the driver picker and the employee assignment.
    check(f"{lang}: My jobs from {JOB_FROM}", pick_from(tour, JOB_FROM))
    row = wait_for(lambda: tour.shown(f"[data-screen=history] [data-order='{JOB_ID}']"))
    if check(f"{lang}: job {JOB_ID} listed", row, tour.text_of("[data-screen=history]")):
        tour.wd.click(row)
    check(f"{lang}: job {JOB_ID} offers the assignment",
          wait_for(lambda: tour.shown("[data-screen=detail] [data-panel=assign] select:not(:disabled)")),
          tour.text_of("[data-screen=detail]"))
    drop_downs(tour, services.desktop, f"{lang}: job detail", (t["pick"], t["assign"]), t["assign"],
               f"{n}3-job-drop-downs-{lang}")
    tour.press(t["job_back"])
    check(f"{lang}: back from the job to My jobs", wait_for(lambda: tour.shown("[data-screen=history]")))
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
    stale_slot_action(tour, services.market, lang, n)

    # The publish form's drop-downs, a solid commodity chosen so that the packaging shows.
    tour.press(t["slots_create"], "//*[@data-screen='route_slots']")
    pellet = wait_for(lambda: tour.wd.find("[data-screen=create_route_slot] option[value=PELLET]"))
    check(f"{lang}: pellet chosen as the commodity, the packaging shows",
          pellet and tour.wd.click(pellet) and
          wait_for(lambda: tour.wd.find("[data-screen=create_route_slot] option[value=BIG_BAG]")))
    drop_downs(tour, services.desktop, f"{lang}: publish form", (t["commodity"], t["packaging"]), t["commodity"],
               f"{n}4-route-form-drop-downs-{lang}")
    tour.press(t["form_back"], "//*[@data-screen='create_route_slot']")
    check(f"{lang}: back from the form to route slots", wait_for(lambda: tour.shown("[data-screen=route_slots]")))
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


def scenario(tour, services):
    """`tour` is the program's start, used through the page's own controls."""
    if not sign_in_by_form(tour, EMAIL, PASSWORD):
        return
    # The list needs a base; set before the tour, then shown again with it.
    if not set_settings(tour, "base", base_latitude=52.2297, base_longitude=21.0122, radius_km=50):
        return
    tour.press("Odśwież", "//*[@data-screen='list']//nav")
    visit(tour, services, "pl", 1)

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
    visit(tour, services, "en", 2)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    for name in os.listdir(SHOTS):
        if name.endswith(".png"):
            os.remove(os.path.join(SHOTS, name))
    with Services(PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE) as services:
        tour = services.ready and services.start()
        if tour:
            MAIN_ID.append(next((w["id"] for w in services.desktop.x_windows() if w["role"] == "main"), ""))
            scenario(tour, services)


main()
finish()
