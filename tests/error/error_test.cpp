/*
 * Checks how AppError is built from an API reply, with a status mapped to a Kind and a message
 * taken from a JSON body or the raw text. It also checks the length bounds on messages, the user
 * texts and display forms in both languages, Result, and the i18n text builders. The language is
 * global state set through i18n::set_lang. LangGuard always resets it to Polish at scope end, so
 * texts built in one case cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "error/app_error.h"
#include "error/result.h"
#include "i18n/lang.h"

namespace {

using Kind = AppError::Kind;

// Restores Pl, not the previous language, so an inner guard also leaves Polish behind.
struct LangGuard {
  explicit LangGuard(i18n::Lang l) { i18n::set_lang(l); }
  ~LangGuard() { i18n::set_lang(i18n::Lang::Pl); }
};

// Concatenates n copies; n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(AppErrorFromApi, MapsStatusAndChoosesMessage) {
  LangGuard pl(i18n::Lang::Pl);
  // 6 + 4994 = 5000 characters, a body that is not JSON and must be cut to its first 200.
  const std::string html = "<html>" + repeat("x", 4994);
  // Rules shown by the table: 401→Unauthorized and 404→NotFound with empty messages,
  // 400→Validation, 403→Forbidden, 5xx→Server, and 302/402/422→Other. A string "error" wins even
  // when it is empty. Otherwise a string "message" is used. Otherwise the raw body is used: cut to
  // 200 code points, invalid bytes replaced by U+FFFD, and empty becoming the unknown-error text.
  // Of duplicate keys the last counts.
  const struct {
    int status;
    std::string body;
    Kind kind;
    std::string message;
  } cases[] = {
      {401, R"({"error":"expired"})", Kind::Unauthorized, ""},
      {404, R"({"error":"no such request"})", Kind::NotFound, ""},
      {400, R"({"error":"bad","message":"other"})", Kind::Validation, "bad"},
      {400, R"({"error":"","message":"other"})", Kind::Validation, ""},
      {403, R"({"error":{"code":1},"message":"nope"})", Kind::Forbidden, "nope"},
      {403, R"({"error":null,"message":5})", Kind::Forbidden, R"({"error":null,"message":5})"},
      {422, R"({"message":"invalid"})", Kind::Other, "invalid"},
      {402, R"({"message":"pay"})", Kind::Other, "pay"},
      {302, "moved", Kind::Other, "moved"},
      {502, html, Kind::Server, html.substr(0, 200)},
      {500, R"("quoted")", Kind::Server, R"("quoted")"},
      {500, "", Kind::Server, "Nieznany błąd"},
      {500, "bad \xFF byte", Kind::Server, "bad \xEF\xBF\xBD byte"},
      // Only a body that is exactly one JSON object counts as JSON.
      {400, "\xEF\xBB\xBF{\"error\":\"x\"}", Kind::Validation, "\xEF\xBB\xBF{\"error\":\"x\"}"},
      {400, R"({"error":"a"} {"error":"b"})", Kind::Validation, R"({"error":"a"} {"error":"b"})"},
      {400,
       R"( {"error":"Z\u0142y"}
)",
       Kind::Validation,
       "Zły"},
      {400, R"({"message":"a","message":"b"})", Kind::Validation, "b"},
  };
  for (const auto& c : cases) {
    const auto e = AppError::from_api(static_cast<std::uint16_t>(c.status), c.body);
    EXPECT_EQ(e.kind(), c.kind) << c.status << " " << c.body.substr(0, 40);
    EXPECT_EQ(e.message(), c.message) << c.status << " " << c.body.substr(0, 40);
  }
}

TEST(AppErrorFromApi, DeeplyNestedBodiesAreTakenRawWithoutTrouble) {
  // The body holds "error":"x" but nests 100000 arrays deep; the expected message is the raw
  // prefix, so such a body counts as not JSON.
  const std::string deep = R"({"error":"x","d":)" + repeat("[", 100000) + repeat("]", 100000) + "}";
  const auto e = AppError::from_api(500, deep);
  EXPECT_EQ(e.kind(), Kind::Server);
  EXPECT_EQ(e.message(), deep.substr(0, 200));
}

TEST(AppErrorFromApi, AnHtmlPageGivesTheFirst200CharactersInTheEnglishText) {
  LangGuard en(i18n::Lang::En);
  // 27 + 12·420 characters; to_user adds the English prefix to the 200-character raw cut.
  const std::string page = "<!DOCTYPE html><html><body>" + repeat("Bad gateway ", 420);
  EXPECT_EQ(AppError::from_api(502, page).to_user(), "Server error: " + page.substr(0, 200));
}

TEST(AppErrorFromApi, CutsAfter200CodePointsNotBytes) {
  // 300 two-byte "ż": 200 code points are 400 bytes, so the cut counts characters.
  const auto e = AppError::from_api(500, repeat("ż", 300));
  EXPECT_EQ(e.message(), repeat("ż", 200));
  EXPECT_EQ(e.message().size(), 400u);
}

// A server's text reaches the page as a message a person can read: 1,000
// characters, cut between characters, then "…"; 30 MiB of it reached the
// page whole.
TEST(AppErrorFromApi, ALongServerTextIsCutAfter1000CharactersWithAnEllipsis) {
  LangGuard en(i18n::Lang::En);
  const std::string wide = repeat("ż", 1500);
  // 999 + 5 = 1004 code points; the cut after 1000 keeps 999 "a", one whole "€" and adds "…".
  const std::string mixed = repeat("a", 999) + repeat("€", 5);
  // 30 << 20 = 31457280 bytes.
  const std::string huge(30 << 20, 'e');
  // Text from a JSON field is bounded at 1000 code points plus "…", while a raw non-JSON body
  // stays at 200 with no ellipsis.
  const struct {
    const char* name;
    int status;
    std::string body;
    Kind kind;
    std::string message;
  } cases[] = {
      {"error of 1,000 characters", 500, R"({"error":")" + repeat("x", 1000) + "\"}", Kind::Server, repeat("x", 1000)},
      {"error of 1,001 characters",
       500,
       R"({"error":")" + repeat("x", 1001) + "\"}",
       Kind::Server,
       repeat("x", 1000) + "…"},
      {"two-byte characters", 400, R"({"error":")" + wide + "\"}", Kind::Validation, repeat("ż", 1000) + "…"},
      {"cut inside a three-byte character",
       403,
       R"({"message":")" + mixed + "\"}",
       Kind::Forbidden,
       repeat("a", 999) + "€…"},
      {"30 MiB", 500, R"({"error":")" + huge + "\"}", Kind::Server, huge.substr(0, 1000) + "…"},
      {"30 MiB not JSON", 502, huge, Kind::Server, huge.substr(0, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = AppError::from_api(static_cast<std::uint16_t>(c.status), c.body);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.message);
  }
  EXPECT_EQ(AppError::from_api(500, R"({"error":")" + huge + "\"}").to_user(),
            "Server error: " + huge.substr(0, 1000) + "…");
  // Texts of other services (the identity service's codes, Google's
  // descriptions) go through the same bound.
  EXPECT_EQ(AppError::msg(huge).message(), huge.substr(0, 1000) + "…");
  EXPECT_EQ(AppError::network(wide).message(), repeat("ż", 1000) + "…");
}

// The empty-body fallback is stored when the error is created. Built under Pl, it keeps "Nieznany
// błąd" after a switch to En, and only the prefix from to_user follows the current language.
TEST(AppErrorFromApi, EmptyBodyMessageIsFixedWhenCreated) {
  // Only a placeholder, so the assignment below can happen inside the Pl scope.
  AppError e = AppError::msg("");
  {
    LangGuard pl(i18n::Lang::Pl);
    e = AppError::from_api(500, "");
    EXPECT_EQ(e.to_user(), "Błąd serwera: Nieznany błąd");
  }
  LangGuard en(i18n::Lang::En);
  EXPECT_EQ(e.to_user(), "Server error: Nieznany błąd");
  EXPECT_EQ(AppError::from_api(500, "").message(), "Unknown error");
}

TEST(AppError, UserDisplayAndJsonTextsInBothLanguages) {
  // to_user localizes unauthorized, not_found, network and server. Texts from msg, forbidden,
  // validation and from_json_error pass through unchanged in both languages. display() gives a
  // language-independent "kind: message" form, and from_transport_error behaves like network.
  const struct {
    AppError e;
    const char* pl;
    const char* en;
    const char* display;
  } cases[] = {
      {AppError::unauthorized(),
       "Sesja wygasła. Zaloguj się ponownie.",
       "Session expired. Please sign in again.",
       "unauthorized"},
      {AppError::not_found(), "Nie znaleziono zasobu.", "Resource not found.", "not found"},
      {AppError::network("timed out"), "Brak połączenia: timed out", "No connection: timed out", "network: timed out"},
      {AppError::from_transport_error("refused"),
       "Brak połączenia: refused",
       "No connection: refused",
       "network: refused"},
      {AppError::server("boom"), "Błąd serwera: boom", "Server error: boom", "server: boom"},
      {AppError::msg("Tekst \"x\""), "Tekst \"x\"", "Tekst \"x\"", "Tekst \"x\""},
      {AppError::forbidden("no"), "no", "no", "forbidden: no"},
      {AppError::validation("v"), "v", "v", "validation: v"},
      {AppError::from_json_error("missing field `id` at line 1 column 2"),
       "missing field `id` at line 1 column 2",
       "missing field `id` at line 1 column 2",
       "missing field `id` at line 1 column 2"},
  };
  for (const auto& c : cases) {
    {
      LangGuard pl(i18n::Lang::Pl);
      EXPECT_EQ(c.e.to_user(), c.pl);
    }
    LangGuard en(i18n::Lang::En);
    EXPECT_EQ(c.e.to_user(), c.en);
    EXPECT_EQ(c.e.display(), c.display);
  }
  LangGuard pl(i18n::Lang::Pl);
  // to_json wraps the to_user text as a JSON string literal, escaping the quote and the newline.
  EXPECT_EQ(AppError::msg("a\"b\n").to_json(), "\"a\\\"b\\n\"");
  EXPECT_EQ(AppError::unauthorized().to_json(), "\"Sesja wygasła. Zaloguj się ponownie.\"");
}

TEST(Result, CarriesValueOrError) {
  // Result converts implicitly from a value or an AppError; ok() tells which one it holds.
  Result<int> good = 7;
  Result<int> bad = AppError::not_found();
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), Kind::NotFound);
}

TEST(NativeTexts, LanguageFlagAndBuilders) {
  i18n::APP_LANG.store(7);  // any value but 1 reads as Polish
  EXPECT_FALSE(i18n::is_english());
  // "EN" maps to En, while "en-GB", "de" and the empty setting fall back to Pl.
  EXPECT_EQ(i18n::lang_from_setting("EN"), i18n::Lang::En);
  EXPECT_EQ(i18n::lang_from_setting("en-GB"), i18n::Lang::Pl);
  EXPECT_EQ(i18n::lang_from_setting("de"), i18n::Lang::Pl);
  EXPECT_EQ(i18n::lang_from_setting(""), i18n::Lang::Pl);

  // Descriptions are cut to 120 code points: d121 loses its "b", and 200 "ą" keep 120.
  const std::string d120 = repeat("a", 120), d121 = d120 + "b";
  const std::string polish200 = repeat("ą", 200);
  // Builders read the flag when called, so each case is built under its language.
  const auto check = [](i18n::Lang l, auto build, const std::string& want) {
    LangGuard g(l);
    EXPECT_EQ(build(), want);
  };
  check(
      i18n::Lang::Pl,
      [] { return i18n::notify_new_title("heatPumpService"); },
      "Nowe zgłoszenie — Serwis pompy ciepła");
  check(
      i18n::Lang::En, [] { return i18n::notify_new_title("heatPumpService"); }, "New request — Heat pump service");
  // Unlisted keys and other letter case, as "BoilerService", stay raw.
  check(
      i18n::Lang::Pl, [] { return i18n::notify_new_title("acService"); }, "Nowe zgłoszenie — acService");
  check(
      i18n::Lang::En, [] { return i18n::notify_new_title("zgłoszenie"); }, "New request — zgłoszenie");
  check(
      i18n::Lang::En, [] { return i18n::notify_new_title("BoilerService"); }, "New request — BoilerService");
  check(
      i18n::Lang::Pl, [] { return i18n::notify_new_title(""); }, "Nowe zgłoszenie — ");
  // An empty description gives the localized "Zlecenie #n"/"Job #n"; a non-empty one gives "#n ·
  // text" in either language, and the largest 64-bit id prints in full.
  check(
      i18n::Lang::Pl, [] { return i18n::notify_new_body(5, ""); }, "Zlecenie #5");
  check(
      i18n::Lang::En, [] { return i18n::notify_new_body(5, ""); }, "Job #5");
  check(
      i18n::Lang::En, [] { return i18n::notify_new_body(18446744073709551615u, "x"); }, "#18446744073709551615 · x");
  check(
      i18n::Lang::Pl, [&] { return i18n::notify_new_body(1, d120); }, "#1 · " + d120);
  check(
      i18n::Lang::Pl, [&] { return i18n::notify_new_body(1, d121); }, "#1 · " + d120);
  check(
      i18n::Lang::Pl, [&] { return i18n::notify_new_body(1, polish200); }, "#1 · " + repeat("ą", 120));
  check(
      i18n::Lang::Pl, [] { return i18n::tray_tooltip_online(true); }, "Morvalisto! Dostawca — Online");
  check(
      i18n::Lang::En, [] { return i18n::tray_tooltip_online(false); }, "Morvalisto! Provider — Offline");
  // Order 0 gives the generic sentence with no number.
  check(
      i18n::Lang::Pl, [] { return i18n::notify_offer_accepted_body(0); }, "Klient zaakceptował Twoją wycenę.");
  check(
      i18n::Lang::En, [] { return i18n::notify_offer_accepted_body(0); }, "The customer accepted your quote.");
  check(
      i18n::Lang::Pl,
      [] { return i18n::notify_offer_accepted_body(41); },
      "Zlecenie #41 — otwórz szczegóły w aplikacji.");
  check(
      i18n::Lang::En, [] { return i18n::notify_offer_accepted_body(41); }, "Order #41 — open details in the app.");
  check(
      i18n::Lang::Pl, [] { return std::string(i18n::tray_tooltip_alert()); }, "Morvalisto! Dostawca — nowe zgłoszenia");
  check(
      i18n::Lang::En, [] { return std::string(i18n::app_title()); }, "Morvalisto! Provider");
}

}  // namespace
