/*
 * Checks the settings layer end to end: AppSettings::defaults() builds settings from the build
 * defaults and BRV_ environment variables, to_public() cuts them down to the PublicSettings
 * record, which writes compact or pretty JSON, and read_public_settings() parses either form, or a
 * positional array, back into the record. Tests that read the environment hold an EnvGuard and set
 * or unset variables through it. Language normalisation and the base-URL rule are checked directly
 * and at each place they apply: apply_public, to_public, apply_env_secrets and the reader.
 */
#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "config/base_url.h"
#include "config/settings.h"
#include "config/settings_reader.h"
#include "support/cases.h"
#include "support/env_guard.h"
#include "support/settings_file.h"

namespace {

using config::PublicSettings;
using testsupport::EnvGuard;
using testsupport::kDefaultSettingsFile;

TEST(SettingsWriter, DefaultsGiveTheTenLineFileWithoutTrailingNewline) {
  EnvGuard env;
  // defaults() reads BRV_ variables from the environment, as the SettingsEnv cases show, so the
  // guard is in place before it runs.
  const auto p = config::AppSettings::defaults().to_public();
  EXPECT_EQ(p.to_pretty_json(), kDefaultSettingsFile);
  // Ten lines are joined by nine newlines, with none after the last line.
  EXPECT_EQ(std::count(kDefaultSettingsFile.begin(), kDefaultSettingsFile.end(), '\n'), 9);
}

TEST(SettingsWriter, CompactFormKeepsFieldOrderAndNumberFormat) {
  PublicSettings p;
  p.api_base_url = "https://x.test";
  p.base_latitude = 52;
  p.base_longitude = 1e16;
  p.base_label = "Tab\there \"q\" \x1f ż";
  p.radius_km = 12.5;
  p.sound_enabled = false;
  p.start_minimized = true;
  p.language = "en";
  EXPECT_EQ(p.to_json(),
            "{\"api_base_url\":\"https://x.test\",\"base_latitude\":52.0,\"base_longitude\":1e16,"
            "\"base_label\":\"Tab\\there \\\"q\\\" \\u001f ż\",\"radius_km\":12.5,\"sound_enabled\":false,"
            "\"start_minimized\":true,\"language\":\"en\"}");
}

TEST(SettingsWriter, PrettyAndCompactFormsReadBackToTheSameRecord) {
  PublicSettings p;
  p.api_base_url = "http://127.0.0.1:8080/";
  p.base_latitude = 50.061947;
  p.base_longitude = std::nullopt;
  p.base_label = "Kraków, ul. Długa 1";
  // 0.1 + 0.2 is 0.30000000000000004, not 0.3, so equality after reading back shows the writer
  // gives enough digits to restore the exact double; the empty longitude must also come back
  // empty, not zero.
  p.radius_km = 0.1 + 0.2;
  p.language = "en";
  // Both the compact and the pretty text must parse to a record equal to the one written.
  for (const auto& text : {p.to_json(), p.to_pretty_json()}) {
    auto back = config::read_public_settings(text);
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(back.value(), p);
  }
}

TEST(Settings, LanguageIsNormalisedWhereverItEntersOrLeaves) {
  EXPECT_EQ(config::normalize_language("EN"), "en");
  EXPECT_EQ(config::normalize_language("eN"), "en");
  // Only a case-insensitive match of the whole tag en is kept; a regional tag, any other language
  // and the empty string all fall back to pl.
  EXPECT_EQ(config::normalize_language("en-GB"), "pl");
  EXPECT_EQ(config::normalize_language("de"), "pl");
  EXPECT_EQ(config::normalize_language(""), "pl");
  config::AppSettings s;
  PublicSettings p;
  p.language = "En";
  s.apply_public(p);
  EXPECT_EQ(s.language, "en");
  s.language = "EN";  // set by someone else without normalising
  // to_public normalises again on the way out, so a value set directly on the field still leaves
  // as en.
  EXPECT_EQ(s.to_public().language, "en");
}

TEST(Settings, ApplyPublicKeepsTheGoogleValues) {
  config::AppSettings s;
  s.google_client_id = "id";
  s.google_client_secret = "secret";
  PublicSettings p;
  p.api_base_url = "https://other.test";
  p.radius_km = 77;
  // apply_public takes the public fields and leaves the client ID and secret as they were, while
  // radius_km takes the new value.
  s.apply_public(p);
  EXPECT_EQ(s.google_client_id, "id");
  EXPECT_EQ(s.google_client_secret, "secret");
  EXPECT_EQ(s.radius_km, 77);
  // Neither a key nor a value of the public JSON contains the word secret.
  EXPECT_EQ(s.to_public().to_json().find("secret"), std::string::npos);
}

// One setting of BRV_API_BASE_URL, with the URL defaults() should give and the URL left after a
// file value and then the environment are applied.
struct EnvCase {
  const char* name;
  std::optional<std::string> base_url;  // BRV_API_BASE_URL (nullopt: unset)
  std::string expected_url;             // after defaults() and apply_env_secrets() over "https://file.test"
  std::string expected_default_url;
};

class SettingsEnv : public ::testing::TestWithParam<EnvCase> {};

TEST_P(SettingsEnv, BaseUrlVariableCountsOnlyWhenSetNonEmptyUtf8AndAcceptable) {
  const auto& c = GetParam();
  EnvGuard env;
  if (c.base_url) env.set("BRV_API_BASE_URL", *c.base_url);
  // defaults() takes the variable under the same rule as apply_env_secrets; otherwise it falls
  // back to the build's BRV_DEFAULT_API_BASE_URL.
  EXPECT_EQ(config::AppSettings::defaults().api_base_url, c.expected_default_url);
  config::AppSettings s = config::AppSettings::defaults();
  PublicSettings p = s.to_public();
  p.api_base_url = "https://file.test";
  s.apply_public(p);
  s.apply_env_secrets();
  EXPECT_EQ(s.api_base_url, c.expected_url);
}

// Empty counts as unset; plain http is taken only for a loopback host; a value with a byte that is
// not valid UTF-8 is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsEnv,
    ::testing::Values(EnvCase{"unset", std::nullopt, "https://file.test", BRV_DEFAULT_API_BASE_URL},
                      EnvCase{"empty", "", "https://file.test", BRV_DEFAULT_API_BASE_URL},
                      EnvCase{"set", "https://env.test", "https://env.test", "https://env.test"},
                      EnvCase{
                          "loopback_http", "http://localhost:3000", "http://localhost:3000", "http://localhost:3000"},
                      EnvCase{"plain_http_elsewhere", "http://env.test", "https://file.test", BRV_DEFAULT_API_BASE_URL},
                      EnvCase{"not_utf8", "https://env.test/\xff", "https://file.test", BRV_DEFAULT_API_BASE_URL}),
    testsupport::CaseName{});

TEST(Settings, GoogleVariablesApplyWhenSetAndAnEmptyOneLeavesTheField) {
  EnvGuard env;
  env.set("BRV_GOOGLE_DESKTOP_CLIENT_ID", "cid");
  env.set("BRV_GOOGLE_DESKTOP_CLIENT_SECRET", "csecret");
  auto s = config::AppSettings::defaults();
  EXPECT_EQ(s.google_client_id, "cid");
  EXPECT_EQ(s.google_client_secret, "csecret");
  env.set("BRV_GOOGLE_DESKTOP_CLIENT_ID", "");
  env.unset("BRV_GOOGLE_DESKTOP_CLIENT_SECRET");
  s.apply_env_secrets();  // does not restore the defaults
  EXPECT_EQ(s.google_client_id, "cid");
  EXPECT_EQ(s.google_client_secret, "csecret");
  EXPECT_EQ(config::AppSettings::defaults().google_client_id, "");
}

struct UrlCase {
  const char* name;  // the URL itself
  bool ok;
};

TEST(BaseUrl, HttpsEverywhereHttpOnlyForLoopback) {
  const UrlCase cases[] = {
      {"https://api.brivolta.pl", true},
      {"https://api.brivolta.pl/", true},
      {"HTTPS://API.example:8443/base", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.9.9.9", true},
      {"http://[::1]:3000/", true},
      {"http://localhost", true},
      {"http://LocalHost:1", true},
      {"http://example.com", false},
      {"http://128.0.0.1", false},
      {"http://localhost.evil.test", false},
      {"http://[::2]", false},
      {"http://0.0.0.0", false},
      {"ftp://api.brivolta.pl", false},
      {"file:///etc/passwd", false},
      {"api.brivolta.pl", false},
      {"https://", false},
      {"", false},
      {"https://exa mple.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::is_acceptable_base_url(c.name), c.ok);
  }
}

// --- the reader -------------------------------------------------------------

std::string obj(const std::string& extra_members, const std::string& url = "https://a.test") {
  // Builds an object holding the five fields the reader requires, leaving out the coordinates and
  // language; extra_members goes in before the closing brace, so a member already present there
  // produces a duplicate.
  std::string s = "{\"api_base_url\":\"" + url +
                  "\",\"base_label\":\"L\",\"radius_km\":20.5,\"sound_enabled\":true,\"start_minimized\":false";
  if (!extra_members.empty()) s += "," + extra_members;
  return s + "}";
}

struct ReadCase {
  const char* name;
  std::string text;
  std::string error;  // empty: accepted; else a prefix of the bare message
};

class SettingsReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReader, AcceptsOrRefusesWithTheReaderMessage) {
  const auto& c = GetParam();
  // Positions are switched off, as for a command argument, so a refusal must carry none.
  auto r = config::read_public_settings(c.text, json::Options{.positions = false});
  if (c.error.empty()) {
    EXPECT_TRUE(r.ok()) << r.error().describe();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message.substr(0, c.error.size()), c.error) << r.error().message;
    EXPECT_FALSE(r.error().has_position());
  }
}

// Unknown keys are skipped whatever their value, even when repeated, but a known key twice is
// refused; null is allowed only for the coordinates; a leading byte order mark is refused. The
// array form is positional with seven or eight elements, the eighth being the language, and the
// URL rule holds in both forms.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReader,
    ::testing::Values(
        ReadCase{"minimal_object", obj(""), ""}, ReadCase{"surrounding_white_space", " \t\r\n" + obj("") + "\n ", ""},
        ReadCase{"unknown_keys_skipped", obj("\"google_client_id\":\"x\",\"nested\":{\"a\":[1,{}]}"), ""},
        ReadCase{"null_coordinates", obj("\"base_latitude\":null,\"base_longitude\":null"), ""},
        ReadCase{"missing_radius",
                 "{\"api_base_url\":\"https://a.test\",\"base_label\":\"\",\"sound_enabled\":true,"
                 "\"start_minimized\":false}",
                 "missing field `radius_km`"},
        ReadCase{"duplicate_key", obj("\"radius_km\":30"), "duplicate field `radius_km`"},
        ReadCase{"duplicate_unknown_key_is_skipped", obj("\"x\":1,\"x\":2"), ""},
        ReadCase{"language_null", obj("\"language\":null"), "invalid type: null"},
        ReadCase{"required_null",
                 "{\"api_base_url\":\"https://a.test\",\"base_label\":null,\"radius_km\":1,"
                 "\"sound_enabled\":true,\"start_minimized\":false}",
                 "invalid type: null"},
        ReadCase{"wrong_type", obj("\"base_latitude\":\"52\""), "invalid type: string \"52\""},
        ReadCase{"bom", "\xEF\xBB\xBF" + obj(""), "expected value"},
        ReadCase{"trailing_comma", obj("").insert(obj("").size() - 1, ","), "trailing comma"},
        ReadCase{"second_value", obj("") + " {}", "trailing characters"},
        ReadCase{"array_of_eight", "[\"https://a.test\",1.5,null,\"L\",30,true,false,\"en\"]", ""},
        ReadCase{"array_of_seven", "[\"https://a.test\",null,null,\"L\",30,true,false]", ""},
        ReadCase{"array_of_six", "[\"https://a.test\",null,null,\"L\",30,true]", "invalid length 6"},
        // A command argument (read with positions off) counts every element.
        ReadCase{"array_of_nine",
                 "[\"https://a.test\",null,null,\"L\",30,true,false,\"en\",1]",
                 "invalid length 9, expected fewer elements in array"},
        ReadCase{"other_value", "\"settings\"", "invalid type: string \"settings\", expected struct PublicSettings"},
        ReadCase{"plain_http_url", obj("", "http://api.example.test"), "invalid value for `api_base_url`"},
        ReadCase{"loopback_http_url", obj("", "http://127.0.0.1:9000"), ""},
        ReadCase{"url_without_scheme", obj("", "api.brivolta.pl"), "invalid value for `api_base_url`"},
        ReadCase{"array_with_plain_http",
                 "[\"http://x.test\",null,null,\"L\",30,true,false]",
                 "invalid value for `api_base_url`"}),
    testsupport::CaseName{});

TEST(SettingsReaderValues, TakesValuesUnclampedAndNormalisesTheLanguage) {
  auto r = config::read_public_settings(
      "{\"api_base_url\":\"https://a.test\",\"base_label\":\"\",\"radius_km\":500,\"sound_enabled\":true,"
      "\"start_minimized\":false}");
  ASSERT_TRUE(r.ok()) << r.error().describe();
  // radius_km is taken as written, with no clamping to a range.
  EXPECT_EQ(r.value().radius_km, 500);

  auto en = config::read_public_settings(obj("\"language\":\"EN\""));
  ASSERT_TRUE(en.ok());
  EXPECT_EQ(en.value().language, "en");
  auto de = config::read_public_settings(obj("\"language\":\"de\""));
  ASSERT_TRUE(de.ok());
  EXPECT_EQ(de.value().language, "pl");
  auto missing = config::read_public_settings(obj(""));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.value().language, "pl");
  EXPECT_FALSE(missing.value().base_latitude.has_value());

  // Array elements follow the field order, with language optional: the integer 52 reads as the
  // double 52.0, null longitude as empty, and the missing language falls back to pl.
  auto arr = config::read_public_settings("[\"https://a.test\",52,null,\"L\",0,false,true]");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr.value().base_latitude, 52.0);
  EXPECT_FALSE(arr.value().base_longitude.has_value());
  EXPECT_EQ(arr.value().radius_km, 0.0);
  EXPECT_FALSE(arr.value().sound_enabled);
  EXPECT_TRUE(arr.value().start_minimized);
  EXPECT_EQ(arr.value().language, "pl");
}

TEST(SettingsReaderValues, FileErrorsCarryAPosition) {
  auto r = config::read_public_settings("{\n  \"api_base_url\": 5\n}");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().has_position());
  // The default options record positions, so a type error on the second line is described with its
  // line and column.
  EXPECT_NE(r.error().describe().find(" at line 2 column"), std::string::npos) << r.error().describe();
  auto nine = config::read_public_settings("[\"https://a.test\",null,null,\"L\",30,true,false,\"en\",1]");
  ASSERT_FALSE(nine.ok());
  // With positions on, a ninth element is reported as trailing characters after the eight-element
  // array rather than as invalid length 9.
  EXPECT_EQ(nine.error().describe().rfind("trailing characters at line 1 column", 0), 0u) << nine.error().describe();
}

}  // namespace
