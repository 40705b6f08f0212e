"""Sign-in end to end: the real program in its real window, against the
loopback fake marketplace (which also answers the identity service's calls)
and a real gnome-keyring on the run's private D-Bus session.

Three starts of the program, each through WebKitWebDriver:
1. the sign-in screen; a wrong password shows the identity error line; the
   right one signs in and the list shows; the refresh token is in the
   keyring; a change of language renames the window; Quit from the tray;
2. the session comes back from the keyring without typing (one renewal at
   the identity service), the page starts in the stored language; Log out
   from the tray shows the sign-in screen and empties the keyring; Quit;
3. still signed out: the sign-in screen, no renewal attempted.
PNG screenshots of the window go to the given folder.

Usage: signin_test.py <program> <x11_window helper> <fake_notifications.py> <fake_tray_host.py>
                      <fake_marketplace> <fixture> <screenshot folder>
"""
import os
import subprocess
import sys

from e2e_lib import (MAIN, PATIENCE, TITLE_EN, TITLE_PL, APP_ID, Desktop, Services, check, finish, stays, tray_items,
                     wait_for)

PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE, SHOTS = sys.argv[1:8]
EMAIL = "provider@example.com"
PASSWORD = "secret123"
WRONG_PASSWORD_TEXT = "Nieprawidłowy email lub hasło."

# The sign-in screen's parts, found as a user sees them.
LOGIN_TITLE = ".login-view h1"
EMAIL_FIELD = ".login-view input[type=email]"
PASSWORD_FIELD = ".login-view input[type=password]"
SUBMIT = ".login-view button[type=submit]"
LIST_SCREEN = "[data-screen=list]"

desktop = Desktop(PROGRAM, XTOOL, FAKE_TRAY)


def keyring_entry(user):
    """The secret the program keeps under `user`, or None when there is none."""
    r = subprocess.run(["secret-tool", "lookup", "service", APP_ID, "username", user],
                       capture_output=True, text=True, timeout=PATIENCE)
    return r.stdout if r.returncode == 0 else None


def tray_of(log, index):
    """The tray item of the index-th start (registered with the stand-in host)."""
    items = wait_for(lambda: tray_items(log) if len(tray_items(log)) > index else None)
    check(f"tray of start {index + 1} registered", items, tray_items(log))
    return items[index] if items else None


def quit_from_tray(run, item, label):
    check(f"{run.name}: tray {label} chosen", item is not None and desktop.tray_click(item, label))
    check(f"{run.name}: program ended", wait_for(lambda: not desktop.program_pids()), desktop.program_pids())


def signed_in_state(run):
    got = run.call("auth_state")
    return got.get("ok") and got["value"].get("logged_in") is True and got["value"]


def first_start(run, tray_log):
    if not run.start():
        return False
    check("first start: window main in Polish", wait_for(lambda: desktop.x_shows(MAIN, TITLE_PL)),
          desktop.x_title(MAIN))
    check("sign-in screen shows", wait_for(lambda: run.shown(LOGIN_TITLE)) and
          run.text_of(LOGIN_TITLE) == "Panel wycen", run.text_of(LOGIN_TITLE))
    check("nothing stored in the keyring yet", keyring_entry("refresh_token") is None)
    run.shot(SHOTS, "1-signed-out-pl.png")

    # A wrong password: the identity service's answer as the screen's error line.
    email, password, submit = (run.wd.find(EMAIL_FIELD), run.wd.find(PASSWORD_FIELD), run.wd.find(SUBMIT))
    check("sign-in fields found", email and password and submit, (email, password, submit))
    if not (email and password and submit):
        return False
    run.wd.type(email, EMAIL)
    run.wd.type(password, "wrong-password")
    run.wd.click(submit)
    error_line = ".login-view p.whitespace-pre-wrap"
    check("wrong password shows the identity error line",
          wait_for(lambda: run.text_of(error_line) == WRONG_PASSWORD_TEXT), run.text_of(error_line))
    check("wrong password stays on the sign-in screen", run.shown(LOGIN_TITLE) and not run.wd.find(LIST_SCREEN))
    got = run.call("auth_state")
    check("wrong password leaves the session signed out", got.get("ok") and got["value"]["logged_in"] is False,
          got)
    check("wrong password keeps the typed e-mail",
          run.wd.execute("return document.querySelector(arguments[0]).value;", [EMAIL_FIELD]) == EMAIL)
    run.shot(SHOTS, "2-wrong-password-pl.png")

    # The right password: signed in, the list shows, the token is in the keyring.
    run.wd.clear(password)
    run.wd.type(password, PASSWORD)
    run.wd.click(submit)
    check("sign-in shows the list screen", wait_for(lambda: run.shown(LIST_SCREEN)),
          run.text_of(".login-view"))
    check("sign-in screen is gone", not run.wd.find(".login-view"))
    state = signed_in_state(run)
    check("auth_state reads the provider signed in",
          state and state.get("email") == EMAIL and state.get("user_type") == "provider" and
          state.get("display_name") == "Tomasz Wiśniewski", state)
    check("refresh token stored in the keyring", bool(keyring_entry("refresh_token")))
    check("account e-mail stored in the keyring", keyring_entry("account_email") == EMAIL,
          keyring_entry("account_email"))
    run.shot(SHOTS, "3-signed-in-pl.png")

    # A change of language through the settings command: the window title
    # and the tray follow at once.
    got = run.call("settings_get")
    check("settings_get answers", got.get("ok") and isinstance(got.get("value"), dict), got)
    if got.get("ok"):
        got = run.call("settings_set", {"settings": dict(got["value"], language="en")})
        check("settings_set stores English", got.get("ok") and got["value"].get("language") == "en", got)
    check("window title follows the language", wait_for(lambda: desktop.x_shows(MAIN, TITLE_EN)),
          desktop.x_title(MAIN))
    item = tray_of(tray_log, 0)
    menu = wait_for(lambda: (lambda m: m if m and m["items"] and m["items"][0]["label"] == "Open Morvalisto!"
                             else None)(desktop.tray_menu(item))) if item else None
    check("tray follows the language", menu is not None, item and desktop.tray_menu(item))
    check("still signed in after the change", signed_in_state(run))

    # Quit from the tray, still signed in.
    quit_from_tray(run, item, "Quit")
    return True


def second_start(run, tray_log, market):
    renewals_before = len(market.requests("/v1/token"))
    if not run.start():
        return False
    check("second start: window main in English", wait_for(lambda: desktop.x_shows(MAIN, TITLE_EN)),
          desktop.x_title(MAIN))
    check("session restored: the list shows without typing", wait_for(lambda: run.shown(LIST_SCREEN)),
          run.text_of("#root"))
    state = signed_in_state(run)
    check("restored session reads the provider signed in", state and state.get("email") == EMAIL, state)
    check("restore renewed the token once at the identity service",
          wait_for(lambda: len(market.requests("/v1/token")) == renewals_before + 1),
          market.requests("/v1/token"))
    run.shot(SHOTS, "4-restored-en.png")

    # Log out from the tray: the page signs out and shows the sign-in
    # screen, now in the stored language.
    item = tray_of(tray_log, 1)
    check("tray Log out chosen", item is not None and desktop.tray_click(item, "Log out"))
    check("sign-out shows the sign-in screen in English",
          wait_for(lambda: run.shown(LOGIN_TITLE) and run.text_of(LOGIN_TITLE) == "Quotes panel"),
          run.text_of(LOGIN_TITLE))
    check("sign-in button in English", run.text_of(SUBMIT) == "Sign in", run.text_of(SUBMIT))
    check("list screen is gone", not run.wd.find(LIST_SCREEN))
    got = run.call("auth_state")
    check("auth_state reads signed out", got.get("ok") and got["value"]["logged_in"] is False, got)
    check("keyring emptied", all(keyring_entry(u) is None for u in ("refresh_token", "account_email",
                                                                      "firebase_uid")),
          [keyring_entry(u) for u in ("refresh_token", "account_email", "firebase_uid")])
    check("sign-out told the marketplace the provider is offline",
          wait_for(lambda: market.requests("PUT /api/v1/provider/online-status")))
    run.shot(SHOTS, "5-signed-out-en.png")

    quit_from_tray(run, item, "Quit")
    return True


def third_start(run, market):
    renewals_before = len(market.requests("/v1/token"))
    if not run.start():
        return False
    check("third start: window main in the stored language",
          wait_for(lambda: desktop.x_shows(MAIN, TITLE_EN)), desktop.x_title(MAIN))
    check("third start: sign-in screen shows",
          wait_for(lambda: run.shown(LOGIN_TITLE) and run.text_of(LOGIN_TITLE) == "Quotes panel"),
          run.text_of("#root"))
    # Nothing to restore: the screen stays, and nothing is renewed.
    check("stays signed out", stays(lambda: run.shown(LOGIN_TITLE) and not run.wd.find(LIST_SCREEN), 1.5))
    got = run.call("auth_state")
    check("auth_state reads signed out after the restart", got.get("ok") and got["value"]["logged_in"] is False,
          got)
    check("no renewal attempted", len(market.requests("/v1/token")) == renewals_before,
          market.requests("/v1/token"))
    return True


def main():
    for name in os.listdir(SHOTS):
        if name.endswith(".png"):
            os.remove(os.path.join(SHOTS, name))
    with Services(PROGRAM, XTOOL, FAKE_NOTIFY, FAKE_TRAY, MARKET, FIXTURE) as services:
        if not services.ready:
            return
        market, tray_log = services.market, services.tray_log
        for name, step in (("first start", lambda r: first_start(r, tray_log)),
                           ("second start", lambda r: second_start(r, tray_log, market)),
                           ("third start", lambda r: third_start(r, market))):
            run = services.program_run(name.replace(" ", "-"))
            finished = step(run)
            run.close()
            if not finished:
                return


main()
finish()
