/*
 * Keeps the process language as one atomic byte and builds the native user-facing texts through
 * tr(), which picks the Polish or English literal by that byte at each call. Fixed texts are
 * returned as views of string literals. Texts that carry a request or order number, a service type
 * or an outside description are assembled into new strings, with numbers written by
 * json::append_u64 and outside text passed through json::utf8_lossy. Loads and stores are relaxed
 * because the byte orders no other data.
 */
#include "i18n/lang.h"

#include "json/number.h"
#include "json/text.h"

namespace i18n {

// Starts at 0, so the process speaks Polish until set_lang is called.
std::atomic<std::uint8_t> APP_LANG{0};

// Only the value 1 means English; any other byte, such as 7, reads as Polish.
Lang current() { return APP_LANG.load(std::memory_order_relaxed) == 1 ? Lang::En : Lang::Pl; }
bool is_english() { return current() == Lang::En; }
// Stores the enum's underlying value as is: Pl as 0, En as 1.
void set_lang(Lang lang) { APP_LANG.store(static_cast<std::uint8_t>(lang), std::memory_order_relaxed); }

bool is_en_code(std::string_view s) { return json::ascii_iequals(s, "en"); }
// Any other code, such as "de", gives Polish.
Lang lang_from_setting(std::string_view language) { return is_en_code(language) ? Lang::En : Lang::Pl; }

namespace {

struct TypeLabel {
  std::string_view key, pl, en;
};
// Labels for the known service-type keys; a key that is not listed is shown as it came.
constexpr TypeLabel kTypeLabels[] = {
    {"boilerService", "Serwis kotła", "Boiler service"},
    {"heatPumpService", "Serwis pompy ciepła", "Heat pump service"},
    {"lpgAutogasDelivery", "Dostawa LPG", "LPG delivery"},
    {"heatingFuelDelivery", "Dostawa paliwa", "Fuel delivery"},
    {"gasCylinderDelivery", "Dostawa butli", "Cylinder delivery"},
    {"heatingSystemService", "Serwis instalacji", "Heating system service"},
};

// Builds prefix, then the decimal id, then suffix; ("Order #", 42, " — …") gives "Order #42 — …".
std::string with_id(std::string_view prefix, std::uint64_t id, std::string_view suffix = {}) {
  std::string s(prefix);
  json::append_u64(s, id);
  s += suffix;
  return s;
}

}  // namespace

// Linear search over the table. An unknown key such as "windowCleaning" becomes its own label and
// goes through utf8_lossy like any outside text.
std::string notify_new_title(std::string_view type_key) {
  std::string_view label = type_key;
  for (const auto& t : kTypeLabels) {
    if (t.key == type_key) {
      label = tr(t.pl, t.en);
      break;
    }
  }
  std::string s(tr("Nowe zgłoszenie — ", "New request — "));
  s += json::utf8_lossy(label);
  return s;
}

std::string notify_new_body(std::uint64_t request_id, std::string_view description) {
  // With no description the body is only the job number in the current language, for example "Job
  // #17".
  if (description.empty()) return with_id(tr("Zlecenie #", "Job #"), request_id);
  // The "#id · " prefix has no words, so it needs no tr(); id 17 with description "Leak" gives
  // "#17 · Leak".
  std::string s = with_id("#", request_id, " · ");
  // Outside text: cut whole characters of its decoded form.
  s += json::take_code_points(json::utf8_lossy(description), 120);
  return s;
}

std::string tray_tooltip_online(bool online) {
  if (online) return std::string(tr("Morvalisto! Dostawca — Online", "Morvalisto! Provider — Online"));
  return std::string(tr("Morvalisto! Dostawca — Offline", "Morvalisto! Provider — Offline"));
}

std::string notify_offer_accepted_body(std::uint64_t order_id) {
  // An order id of 0 means no order is known, so the text names none.
  if (order_id == 0) return std::string(tr("Klient zaakceptował Twoją wycenę.", "The customer accepted your quote."));
  // Two branches instead of tr(), because the number sits between text on both sides.
  if (is_english()) return with_id("Order #", order_id, " — open details in the app.");
  return with_id("Zlecenie #", order_id, " — otwórz szczegóły w aplikacji.");
}

// Views of string literals, so the returned views stay valid for the whole program.
std::string_view app_title() { return tr("Morvalisto! Dostawca", "Morvalisto! Provider"); }
std::string_view tray_tooltip_alert() {
  return tr("Morvalisto! Dostawca — nowe zgłoszenia", "Morvalisto! Provider — new requests");
}
std::string_view menu_show() { return tr("Otwórz Morvalisto!", "Open Morvalisto!"); }
std::string_view menu_online() { return tr("Dostępny (online)", "Available (online)"); }
std::string_view menu_settings() { return tr("Ustawienia", "Settings"); }
std::string_view menu_logout() { return tr("Wyloguj", "Log out"); }
std::string_view menu_quit() { return tr("Zakończ", "Quit"); }
std::string_view offer_accepted_title() { return tr("Wycena zaakceptowana!", "Quote accepted!"); }
std::string_view running_in_tray_title() {
  return tr("Morvalisto! działa w tle", "Morvalisto! is running in the background");
}
std::string_view running_in_tray_body() {
  return tr("Aplikacja jest w zasobniku systemowym. Nadal otrzymasz powiadomienia o zleceniach.",
            "The app is in the system tray. You will still receive job notifications.");
}
std::string_view session_expired() {
  return tr("Sesja wygasła. Zaloguj się ponownie.", "Session expired. Please sign in again.");
}
std::string_view resource_not_found() { return tr("Nie znaleziono zasobu.", "Resource not found."); }
std::string_view unknown_error() { return tr("Nieznany błąd", "Unknown error"); }
std::string_view reply_too_large() {
  return tr("Odpowiedź serwera jest zbyt duża.", "The server's reply is too large.");
}
// detail is appended as given, for example "No connection: timeout".
std::string no_connection(std::string_view detail) {
  std::string s(tr("Brak połączenia: ", "No connection: "));
  s += detail;
  return s;
}
std::string server_error(std::string_view detail) {
  std::string s(tr("Błąd serwera: ", "Server error: "));
  s += detail;
  return s;
}

}  // namespace i18n
