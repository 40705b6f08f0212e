// Every fixed native text in both languages, byte for byte. The dash and the
// dot are spelled as bytes here so that a look-alike character (en dash,
// bullet, hyphen) in the program's texts is caught.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "error/app_error.h"
#include "i18n/lang.h"

// Adjacent string literals, so each macro splices into the quoted texts at compile time.
#define EM "\xE2\x80\x94"  // U+2014 EM DASH
#define DOT "\xC2\xB7"     // U+00B7 MIDDLE DOT

namespace {

// Resets to Pl, not to the previous language, at scope end.
struct LangGuard {
  explicit LangGuard(i18n::Lang l) { i18n::set_lang(l); }
  ~LangGuard() { i18n::set_lang(i18n::Lang::Pl); }
};

struct TextCase {
  const char* what;
  // Stored as a callable so each text is built afresh under each guard's language.
  std::function<std::string()> build;
  const char* pl;
  const char* en;
};

TEST(NativeTexts, EveryTextOfBothLanguagesIsExact) {
  const TextCase cases[] = {
      {"title", [] { return std::string(i18n::app_title()); }, "Morvalisto! Dostawca", "Morvalisto! Provider"},
      {"online",
       [] { return i18n::tray_tooltip_online(true); },
       "Morvalisto! Dostawca " EM " Online",
       "Morvalisto! Provider " EM " Online"},
      {"offline",
       [] { return i18n::tray_tooltip_online(false); },
       "Morvalisto! Dostawca " EM " Offline",
       "Morvalisto! Provider " EM " Offline"},
      {"alert",
       [] { return std::string(i18n::tray_tooltip_alert()); },
       "Morvalisto! Dostawca " EM " nowe zgłoszenia",
       "Morvalisto! Provider " EM " new requests"},
      {"menu show", [] { return std::string(i18n::menu_show()); }, "Otwórz Morvalisto!", "Open Morvalisto!"},
      {"menu online", [] { return std::string(i18n::menu_online()); }, "Dostępny (online)", "Available (online)"},
      {"menu settings", [] { return std::string(i18n::menu_settings()); }, "Ustawienia", "Settings"},
      {"menu logout", [] { return std::string(i18n::menu_logout()); }, "Wyloguj", "Log out"},
      {"menu quit", [] { return std::string(i18n::menu_quit()); }, "Zakończ", "Quit"},
      {"new title",
       [] { return i18n::notify_new_title("boilerService"); },
       "Nowe zgłoszenie " EM " Serwis kotła",
       "New request " EM " Boiler service"},
      {"new body", [] { return i18n::notify_new_body(9, ""); }, "Zlecenie #9", "Job #9"},
      {"new body with description",
       [] { return i18n::notify_new_body(9, "Pilne"); },
       "#9 " DOT " Pilne",
       "#9 " DOT " Pilne"},
      {"accepted title",
       [] { return std::string(i18n::offer_accepted_title()); },
       "Wycena zaakceptowana!",
       "Quote accepted!"},
      {"accepted body",
       [] { return i18n::notify_offer_accepted_body(41); },
       "Zlecenie #41 " EM " otwórz szczegóły w aplikacji.",
       "Order #41 " EM " open details in the app."},
      {"accepted body without order",
       [] { return i18n::notify_offer_accepted_body(0); },
       "Klient zaakceptował Twoją wycenę.",
       "The customer accepted your quote."},
      {"background title",
       [] { return std::string(i18n::running_in_tray_title()); },
       "Morvalisto! działa w tle",
       "Morvalisto! is running in the background"},
      {"background body",
       [] { return std::string(i18n::running_in_tray_body()); },
       "Aplikacja jest w zasobniku systemowym. Nadal otrzymasz powiadomienia o zleceniach.",
       "The app is in the system tray. You will still receive job notifications."},
      {"session expired",
       [] { return AppError::unauthorized().to_user(); },
       "Sesja wygasła. Zaloguj się ponownie.",
       "Session expired. Please sign in again."},
      {"not found", [] { return AppError::not_found().to_user(); }, "Nie znaleziono zasobu.", "Resource not found."},
      {"no connection", [] { return AppError::network("x").to_user(); }, "Brak połączenia: x", "No connection: x"},
      {"server error", [] { return AppError::server("x").to_user(); }, "Błąd serwera: x", "Server error: x"},
      {"empty reply", [] { return AppError::from_api(400, "").message(); }, "Nieznany błąd", "Unknown error"},
      {"reply too large",
       [] { return AppError::reply_too_large().to_user(); },
       "Odpowiedź serwera jest zbyt duża.",
       "The server's reply is too large."},
  };
  // The inner block destroys the Pl guard before the En guard sets English, so each build sees
  // exactly one language.
  for (const auto& c : cases) {
    {
      LangGuard pl(i18n::Lang::Pl);
      EXPECT_EQ(c.build(), c.pl) << c.what;
    }
    LangGuard en(i18n::Lang::En);
    EXPECT_EQ(c.build(), c.en) << c.what;
  }
}

TEST(NativeTexts, ADescriptionWithInvalidBytesIsCutAsDecodedText) {
  // 119 letters, then a stray byte that decodes to U+FFFD as the 120th.
  const std::string letters(119, 'a');
  // The replacement character counts as one of the 120, so "tail" is dropped and the output
  // carries the three UTF-8 bytes of U+FFFD.
  EXPECT_EQ(i18n::notify_new_body(3,
                                  letters + "\xFF"
                                            "tail"),
            "#3 " DOT " " + letters + "\xEF\xBF\xBD");
}

// Only the six exact keys map to labels. Lookup is exact, so a trailing space or a change of
// letter case leaves the key raw, and an invalid byte in a key becomes U+FFFD.
TEST(NativeTexts, TheSixRequestTypesHaveLabelsAndNoOtherKeyDoes) {
  const struct {
    const char* key;
    const char* pl;
    const char* en;
  } cases[] = {
      {"boilerService", "Serwis kotła", "Boiler service"},
      {"heatPumpService", "Serwis pompy ciepła", "Heat pump service"},
      {"lpgAutogasDelivery", "Dostawa LPG", "LPG delivery"},
      {"heatingFuelDelivery", "Dostawa paliwa", "Fuel delivery"},
      {"gasCylinderDelivery", "Dostawa butli", "Cylinder delivery"},
      {"heatingSystemService", "Serwis instalacji", "Heating system service"},
      // Unlisted keys, other letter case and the live feed's fallback stay raw.
      {"acService", "acService", "acService"},
      {"heatpumpservice", "heatpumpservice", "heatpumpservice"},
      {"boilerService ", "boilerService ", "boilerService "},
      {"zgłoszenie", "zgłoszenie", "zgłoszenie"},
      {"", "", ""},
      {"bad\xFFkey", "bad\xEF\xBF\xBDkey", "bad\xEF\xBF\xBDkey"},
  };
  for (const auto& c : cases) {
    {
      LangGuard pl(i18n::Lang::Pl);
      // The prefix is localized even when the key itself stays raw, including the empty key.
      EXPECT_EQ(i18n::notify_new_title(c.key), std::string("Nowe zgłoszenie " EM " ") + c.pl) << c.key;
    }
    LangGuard en(i18n::Lang::En);
    EXPECT_EQ(i18n::notify_new_title(c.key), std::string("New request " EM " ") + c.en) << c.key;
  }
}

}  // namespace
