/*
 * Tests that loading settings reads settings.json from a folder, accepts a good object or array,
 * sets the process language from it and rewrites the file in normalised form. A refused file is
 * kept byte for byte as settings.json.bad and replaced with defaults. Saving is checked to replace
 * the whole file and to leave the old file and no temporary behind when an injected fault stops
 * any write step. The fixture gives each test a fresh temporary folder, starts and ends it in
 * Polish, and clears any write fault afterwards.
 */
#include "config/settings_file.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "build_config.h"
#include "config/settings_reader.h"
#include "files/replace.h"
#include "i18n/lang.h"
#include "runtime/log.h"
#include "support/cases.h"
#include "support/env_guard.h"
#include "support/file_age.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"

namespace {

using files::testing::WriteStep;
using namespace std::chrono_literals;
// The default text is what a first start and every refused file should leave in settings.json.
const std::string& kDefaultFile = testsupport::kDefaultSettingsFile;

// A valid object with a radius of 500, an upper-case language and a google_client_id member; the
// load keeps the radius as written, lower-cases the language and drops the client id.
const std::string kGoodFile =
    "{\"api_base_url\":\"https://file.test\",\"base_latitude\":50.06,\"base_longitude\":19.94,"
    "\"base_label\":\"Kraków\",\"radius_km\":500,\"sound_enabled\":false,\"start_minimized\":true,"
    "\"language\":\"EN\",\"google_client_id\":\"not-from-file\"}";

class SettingsFile : public ::testing::Test {
 protected:
  // Loading changes the process language, so each test starts from Polish.
  void SetUp() override { i18n::set_lang(i18n::Lang::Pl); }
  void TearDown() override {
    // Clearing the fault hook keeps one test's injected failure out of later tests.
    files::testing::set_write_fault({});
    i18n::set_lang(i18n::Lang::Pl);
  }

  // A fresh state per call makes a second load in the same test read the file again.
  config::AppSettings load() {
    config::AppState state(dir.path(), nullptr);
    config::load_persisted_settings(state);
    return state.settings.get();
  }

  testsupport::EnvGuard env;
  testsupport::TempDir dir;
};

TEST_F(SettingsFile, FirstStartWritesTheDefaultFile) {
  auto s = load();
  EXPECT_EQ(dir.read("settings.json"), kDefaultFile);
  // The user's alone, whatever the umask.
  EXPECT_EQ(std::filesystem::status(dir / "settings.json").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // With no file, the defaults are a radius of 50, Polish, an empty label and no base coordinates.
  EXPECT_EQ(s.radius_km, 50.0);
  EXPECT_EQ(s.language, "pl");
  EXPECT_EQ(s.base_label, "");
  EXPECT_FALSE(s.base_latitude || s.base_longitude);
  // Nothing was refused, so nothing is moved aside.
  EXPECT_FALSE(dir.exists("settings.json.bad"));
  EXPECT_EQ(i18n::current(), i18n::Lang::Pl);
}

TEST_F(SettingsFile, AGoodFileIsLoadedUnclampedAndRewrittenNormalised) {
  dir.write("settings.json", kGoodFile);
  auto s = load();
  EXPECT_EQ(s.api_base_url, "https://file.test");
  EXPECT_EQ(s.radius_km, 500.0);
  EXPECT_EQ(s.language, "en");
  EXPECT_EQ(s.google_client_id, "");
  EXPECT_EQ(i18n::current(), i18n::Lang::En);
  // The rewrite uses two-space indents, writes the radius as 500.0, writes language lower-cased
  // and last, omits google_client_id and ends without a newline.
  EXPECT_EQ(dir.read("settings.json"),
            "{\n  \"api_base_url\": \"https://file.test\",\n  \"base_latitude\": 50.06,\n"
            "  \"base_longitude\": 19.94,\n  \"base_label\": \"Kraków\",\n  \"radius_km\": 500.0,\n"
            "  \"sound_enabled\": false,\n  \"start_minimized\": true,\n  \"language\": \"en\"\n}");
  EXPECT_FALSE(dir.exists("settings.json.bad"));
}

TEST_F(SettingsFile, TheLoadedLanguageSetsTheProcessLanguageEitherWay) {
  // Only "EN" or "en" give English; "de", "en-GB" and a missing member all store "pl".
  const struct {
    const char* name;
    const char* member;  // appended to the object ("" for none)
    const char* stored;
    i18n::Lang lang;
  } cases[] = {
      {"EN", ",\"language\":\"EN\"", "en", i18n::Lang::En},
      {"en", ",\"language\":\"en\"", "en", i18n::Lang::En},
      {"de", ",\"language\":\"de\"", "pl", i18n::Lang::Pl},
      {"en-GB", ",\"language\":\"en-GB\"", "pl", i18n::Lang::Pl},
      {"missing", "", "pl", i18n::Lang::Pl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from the other language, so the load has to set it.
    i18n::set_lang(c.lang == i18n::Lang::En ? i18n::Lang::Pl : i18n::Lang::En);
    dir.write("settings.json",
              std::string("{\"api_base_url\":\"https://a.test\",\"base_label\":\"\",\"radius_km\":50,"
                          "\"sound_enabled\":true,\"start_minimized\":false") +
                  c.member + "}");
    EXPECT_EQ(load().language, c.stored);
    EXPECT_EQ(i18n::current(), c.lang);
    // The stored language is the last member of the rewritten object.
    EXPECT_NE(dir.read("settings.json").find(std::string("\"language\": \"") + c.stored + "\"\n}"), std::string::npos);
    // An integer radius of 50 comes back as 50.0.
    EXPECT_NE(dir.read("settings.json").find("\"radius_km\": 50.0,"), std::string::npos);
  }
}

TEST_F(SettingsFile, ArrayFormOfSevenLoadsWithPolish) {
  // Seven elements in the order url, latitude, longitude, label, radius, sound, minimized; with no
  // eighth language element the language is Polish.
  dir.write("settings.json", "[\"https://file.test\",null,null,\"\",50,true,false]");
  auto s = load();
  EXPECT_EQ(s.api_base_url, "https://file.test");
  EXPECT_EQ(s.language, "pl");
}

struct BadCase {
  const char* name;
  std::string bytes;
};

// Runs the fixture once per refused file.
class SettingsFileRefused : public SettingsFile, public ::testing::WithParamInterface<BadCase> {};

// A refused file yields full defaults, never a partial load, and the exact old bytes go to
// settings.json.bad.
TEST_P(SettingsFileRefused, KeepsTheOldBytesAsBadAndWritesDefaults) {
  const std::string& bytes = GetParam().bytes;
  dir.write("settings.json", bytes);
  auto s = load();
  EXPECT_EQ(s.radius_km, 50.0);
  EXPECT_EQ(s.api_base_url, BRV_DEFAULT_API_BASE_URL);
  EXPECT_EQ(dir.read("settings.json"), kDefaultFile);
  EXPECT_EQ(dir.read("settings.json.bad"), bytes);
}

// Refused: no radius_km, a UTF-8 byte order mark before valid JSON, a trailing comma, a second
// value after the object, a byte that is not UTF-8, a rejected URL together with a missing key,
// and an empty file, which is refused unlike a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileRefused,
    ::testing::Values(BadCase{"missing_required_key",
                              "{\"api_base_url\":\"https://a.test\",\"base_label\":\"\",\"sound_enabled\":true,"
                              "\"start_minimized\":false}"},
                      BadCase{"byte_order_mark", "\xEF\xBB\xBF" + kGoodFile},
                      BadCase{"trailing_comma",
                              "{\"api_base_url\":\"https://a.test\",\"base_label\":\"\",\"radius_km\":1,"
                              "\"sound_enabled\":true,\"start_minimized\":false,}"},
                      BadCase{"second_value", kGoodFile + "{}"},
                      BadCase{"not_utf8",
                              "{\"api_base_url\":\"https://a.test\",\"base_label\":\"\xff\",\"radius_km\":1,"
                              "\"sound_enabled\":true,\"start_minimized\":false}"},
                      // A refused base URL costs only itself, unless the file fails anyway.
                      BadCase{"plain_http_base_url_and_missing_key",
                              "{\"api_base_url\":\"http://evil.test\",\"base_label\":\"\","
                              "\"sound_enabled\":true,\"start_minimized\":false}"},
                      BadCase{"empty", ""}),
    testsupport::CaseName{});

// Holds the file bytes and the label, radius and language the load should still keep from them.
struct RefusedUrlCase {
  const char* name;
  std::string bytes;
  std::string label;
  double radius;
  std::string language;
};

class SettingsFileRefusedUrl : public SettingsFile, public ::testing::WithParamInterface<RefusedUrlCase> {};

// Here the URL alone is refused: the other values load, the file is still copied to
// settings.json.bad, and the rewrite reads back equal to the loaded settings' public part.
TEST_P(SettingsFileRefusedUrl, OnlyTheBaseUrlFallsBackAndTheFileIsKeptAsBad) {
  const auto& c = GetParam();
  dir.write("settings.json", c.bytes);
  diag::Capture log;
  auto s = load();
  EXPECT_EQ(s.api_base_url, BRV_DEFAULT_API_BASE_URL);
  EXPECT_EQ(s.base_label, c.label);
  EXPECT_EQ(s.radius_km, c.radius);
  EXPECT_EQ(s.language, c.language);
  EXPECT_EQ(dir.read("settings.json.bad"), c.bytes);
  auto written = config::read_public_settings(dir.read("settings.json"));
  ASSERT_TRUE(written.ok()) << written.error().describe();
  EXPECT_EQ(written.value(), s.to_public());

  const auto warnings = log.warnings();
  // Exactly one warning, naming the key and a position but not the refused host.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("settings.json: invalid value for `api_base_url`: ", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find(" at line 1 column "), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find("evil.test"), std::string::npos) << "the refused address stays out of the log";
}

// Rejected schemes are plain http, ftp and none at all; the eight-element array's last element
// sets the language.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileRefusedUrl,
    ::testing::Values(
        RefusedUrlCase{"object",
                       "{\"api_base_url\":\"http://evil.test\",\"base_latitude\":50.06,\"base_label\":\"Kraków\","
                       "\"radius_km\":120,\"sound_enabled\":false,\"start_minimized\":true,\"language\":\"EN\"}",
                       "Kraków",
                       120.0,
                       "en"},
        RefusedUrlCase{"array", "[\"ftp://evil.test\",null,null,\"Baza\",30,true,false,\"en\"]", "Baza", 30.0, "en"},
        RefusedUrlCase{"no_scheme",
                       "{\"api_base_url\":\"evil.test\",\"base_label\":\"\",\"radius_km\":10,"
                       "\"sound_enabled\":true,\"start_minimized\":false}",
                       "",
                       10.0,
                       "pl"}),
    testsupport::CaseName{});

// The environment variable overrides even a refused file URL, and the rest of the array still
// loads.
TEST_F(SettingsFile, AnEnvironmentBaseUrlStillWinsOverARefusedOne) {
  env.set("BRV_API_BASE_URL", "https://env.test");
  dir.write("settings.json", "[\"http://evil.test\",null,null,\"L\",30,true,false]");
  auto s = load();
  EXPECT_EQ(s.api_base_url, "https://env.test");
  EXPECT_EQ(s.radius_km, 30.0);
}

// Only regular files named ".settings.json." plus six letters or digits, old and with a single
// link, are removed. For example "a1B2c3" matches, while "abc" has three characters, "abcdefg"
// seven, "ab-c12" a hyphen, and "settings.json.a1B2c3" no leading dot.
TEST_F(SettingsFile, TemporaryFilesLeftByAKilledStoreAreRemovedBeforeTheRead) {
  const char* stale[] = {".settings.json.a1B2c3", ".settings.json.ZZZZZZ", ".settings.json.000000"};
  const char* kept[] = {
      ".settings.json.abc", ".settings.json.abcdefg", "settings.json.a1B2c3", ".settings.json.ab-c12", "notes.txt"};
  for (const char* name : stale) dir.write(name, "{\"api_base_url\":");
  for (const char* name : kept) dir.write(name, "x");
  std::filesystem::create_directory(dir / ".settings.json.dir123");
  std::filesystem::create_symlink(dir / "notes.txt", dir / ".settings.json.lnk123");
  // Kept by someone under a name of their own.
  dir.write(".settings.json.Hard01", "{\"api_base_url\":");
  std::filesystem::create_hard_link(dir / ".settings.json.Hard01", dir / "settings-copy.json");
  // All of the above was left an hour ago.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) testsupport::set_age(entry.path(), 1h);
  // Just created by a store in another session that has not locked it yet.
  dir.write(".settings.json.Fresh0", "{\"api_base_url\":");
  // Written after the ageing loop, so the settings file itself is fresh.
  dir.write("settings.json", kGoodFile);

  // The cleanup does not disturb the load of the good file.
  EXPECT_EQ(load().radius_km, 500.0);
  for (const char* name : stale) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dir.exists(name));
  }
  for (const char* name : kept) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(dir.exists(name));
  }
  EXPECT_TRUE(dir.exists(".settings.json.Fresh0"));
  EXPECT_TRUE(dir.exists(".settings.json.Hard01"));
  EXPECT_TRUE(dir.exists("settings-copy.json"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".settings.json.dir123"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".settings.json.lnk123"));
  EXPECT_FALSE(dir.exists("settings.json.bad"));
}

TEST_F(SettingsFile, AnUnreadableEntryIsMovedAsideToo) {
  // A directory at settings.json cannot be read, so it is renamed to settings.json.bad as a
  // directory and defaults take its place.
  std::filesystem::create_directory(dir / "settings.json");  // opens, but does not read
  auto s = load();
  EXPECT_EQ(s.radius_km, 50.0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json.bad"));
  EXPECT_EQ(dir.read("settings.json"), kDefaultFile);
}

TEST_F(SettingsFile, EnvironmentBaseUrlWinsAndOutlivesTheVariable) {
  dir.write("settings.json", kGoodFile);
  env.set("BRV_API_BASE_URL", "https://env.test");
  // The environment URL is written into the file, so it still wins after the variable is unset.
  EXPECT_EQ(load().api_base_url, "https://env.test");
  EXPECT_NE(dir.read("settings.json").find("\"https://env.test\""), std::string::npos);
  env.unset("BRV_API_BASE_URL");
  EXPECT_EQ(load().api_base_url, "https://env.test");
  // An empty variable is not used as an override, so the stored URL stays.
  env.set("BRV_API_BASE_URL", "");
  EXPECT_EQ(load().api_base_url, "https://env.test");
}

TEST_F(SettingsFile, AMissingFolderLeavesTheLoadedSettingsInTheState) {
  // With a missing folder the defaults are still loaded into the state, and the folder is not
  // created.
  config::AppState state(dir / "missing", nullptr);
  config::load_persisted_settings(state);
  EXPECT_EQ(state.settings.get().radius_km, 50.0);
  EXPECT_FALSE(dir.exists("missing"));
}

TEST_F(SettingsFile, PersistReplacesTheWholeFile) {
  // 4096 bytes are fully replaced, and a single entry left means no temporary remains.
  dir.write("settings.json", std::string(4096, 'x'));
  auto s = config::AppSettings::defaults();
  ASSERT_TRUE(config::persist_settings(dir.path(), s).ok());
  EXPECT_EQ(dir.read("settings.json"), kDefaultFile);
  EXPECT_EQ(dir.entry_count(), 1u);
}

TEST_F(SettingsFile, PersistIntoAMissingFolderFailsWithTheSystemText) {
  auto st = config::persist_settings(dir / "missing", config::AppSettings::defaults());
  ASSERT_FALSE(st.ok());
  // The error text is the system message for a missing folder.
  EXPECT_EQ(st.error().display(), "No such file or directory");
  EXPECT_FALSE(dir.exists("missing"));
}

TEST_F(SettingsFile, AFailureAtAnyStepLeavesTheOldFileWholeAndNoTemporaryFile) {
  const struct {
    const char* name;
    WriteStep step;
  } cases[] = {{"create", WriteStep::Create},
               {"lock", WriteStep::Lock},
               {"write", WriteStep::Write},
               {"sync", WriteStep::Sync},
               {"rename", WriteStep::Rename}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WriteStep step = c.step;
    dir.write("settings.json", kGoodFile);
    // The hook returns ENOSPC for the chosen step and 0 for the others, so exactly one step fails;
    // the step is captured by value.
    files::testing::set_write_fault([step](WriteStep s) { return s == step ? ENOSPC : 0; });
    auto changed = config::AppSettings::defaults();
    changed.radius_km = 99;
    auto st = config::persist_settings(dir.path(), changed);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().display(), "No space left on device");
    // The old file stays byte for byte and the folder holds only it.
    EXPECT_EQ(dir.read("settings.json"), kGoodFile);
    EXPECT_EQ(dir.entry_count(), 1u);
  }
}

TEST_F(SettingsFile, AFailedRewriteAtStartIsDroppedAndTheFileKept) {
  dir.write("settings.json", kGoodFile);
  // The rewrite during load fails at the rename with EIO; the load still returns the file's values
  // and leaves the file as written.
  files::testing::set_write_fault([](WriteStep s) { return s == WriteStep::Rename ? EIO : 0; });
  auto s = load();
  EXPECT_EQ(s.radius_km, 500.0);
  EXPECT_EQ(dir.read("settings.json"), kGoodFile);
}

}  // namespace
