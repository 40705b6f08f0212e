/*
 * Checks the .env reader: parse_dotenv turns a text into an ordered list of entries or refuses it
 * whole, find_dotenv walks up from a directory to the nearest .env that is a file, plan_dotenv
 * chooses which entries to apply, and load_dotenv sets them in the process environment, searching
 * from the working directory. References in values resolve against earlier lines or through a
 * LookupFn, which these tests back with a std::map. plan_dotenv takes only BRV_ keys that are
 * absent or not valid UTF-8, keeping the first setting of a repeated key. Size bounds refuse the
 * whole file with a warning; malformed text is refused silently.
 */
#include "desktop/dotenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "runtime/log.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace {

using startup::DotenvEntry;
namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;
// The returned function holds a reference to env, so the map must outlive every parse that uses
// it; an absent name yields nullopt.
startup::LookupFn lookup_in(const Env& env) {
  return [&env](const std::string& name) -> std::optional<std::string> {
    if (auto it = env.find(name); it != env.end()) return it->second;
    return std::nullopt;
  };
}

TEST(ParseDotenv, AcceptedForms) {
  const Env env{{"HOME", "/home/u"}};
  struct Case {
    const char* name;  // the text itself
    std::vector<DotenvEntry> expected;
  };
  // An export prefix is dropped, spaces around the key and a bare value are trimmed, and # starts
  // a comment only after white space. Single quotes keep text literally; double quotes apply
  // escapes and may span lines. $NAME and ${NAME} take the latest earlier line's value or the
  // lookup's, and expand to nothing when absent; a lone $ stays. Adjacent quoted and bare parts
  // join, a leading byte order mark is skipped, and export alone is a key.
  const std::vector<Case> cases = {
      {"", {}},
      {"# only a comment\n\n   \n", {}},
      {"A=1\nB=two\n", {{"A", "1"}, {"B", "two"}}},
      {"export A=1", {{"A", "1"}}},
      {"  A = spaced  # trailing comment\r\nB=x", {{"A", "spaced"}, {"B", "x"}}},
      {"A=", {{"A", ""}}},
      {"A= # nothing", {{"A", ""}}},
      {"A=x#y", {{"A", "x#y"}}},
      {"A='lit $HOME \\n'", {{"A", "lit $HOME \\n"}}},
      {"A=\"a\\\"b\\n\\t\\\\\\$c\"", {{"A", "a\"b\n\t\\$c"}}},
      {"A=\"line1\nline2\"\nB=2", {{"A", "line1\nline2"}, {"B", "2"}}},
      {"A=$HOME/x", {{"A", "/home/u/x"}}},
      {"A=\"${HOME}x\"", {{"A", "/home/ux"}}},
      {"A=1\nB=${A}2", {{"A", "1"}, {"B", "12"}}},
      {"A=1\nA=2\nB=$A", {{"A", "1"}, {"A", "2"}, {"B", "2"}}},
      {"B=${MISSING}z", {{"B", "z"}}},
      {"A=$", {{"A", "$"}}},
      {"A=x'y z'\"w\"", {{"A", "xy zw"}}},
      {"\xEF\xBB\xBFKEY=bom", {{"KEY", "bom"}}},
      {"A.B_c9=ok", {{"A.B_c9", "ok"}}},
      {"export=1", {{"export", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = startup::parse_dotenv(c.name, lookup_in(env));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(ParseDotenv, MalformedTextIsRefusedWhole) {
  const Env env;
  // One bad line refuses the whole text even after a good one: a line without =, an empty key, a
  // space inside a bare value, an unclosed quote or brace, the unknown escape \q, a byte that is
  // not UTF-8, a - in a key, or text after a closing quote.
  for (const char* text : {"A=1\nnot a line\n",
                           "=1",
                           "A 1",
                           "A=\"open",
                           "A='open",
                           "A=x y",
                           "A=${HOME",
                           "A=\"\\q\"",
                           "A=\xff",
                           "A=1\nB-C=2",
                           "A=\"x\" junk"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(startup::parse_dotenv(text, lookup_in(env)).has_value());
  }
  // The length is given so the string keeps its NUL byte, which the parser refuses.
  EXPECT_FALSE(startup::parse_dotenv(std::string_view("A=a\0b", 5), lookup_in(env)).has_value());
}

class DotenvTree : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(deep_); }
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

  testsupport::TempDir dir_;
  // root_ is initialised from dir_ and deep_ from root_, which works because members are
  // initialised in declaration order.
  const fs::path root_ = dir_.path();
  const fs::path deep_ = root_ / "a" / "b";
};

TEST_F(DotenvTree, FileTwoLevelsUpIsFoundAndOnlyBrvKeysThatAreAbsentAreTaken) {
  write(root_ / ".env",
        "BRV_API_BASE_URL=https://from-file.example\n"
        "BRV_GOOGLE_DESKTOP_CLIENT_ID=file-id\n"
        "GDK_BACKEND=wayland\n"
        "LD_PRELOAD=/tmp/evil.so\n"
        "GTK_MODULES=evil\n"
        "BRV_GOOGLE_DESKTOP_CLIENT_ID=second\n"
        "BRV_X=${HOME}\n");
  const Env env{{"BRV_API_BASE_URL", "https://from-env.example"}, {"HOME", "/h"}};
  EXPECT_EQ(startup::find_dotenv(deep_), root_ / ".env");
  // BRV_API_BASE_URL is already set and keys without the BRV_ prefix are dropped; the repeated
  // client ID keeps its first value and ${HOME} is resolved through the lookup.
  const std::vector<DotenvEntry> expected = {{"BRV_GOOGLE_DESKTOP_CLIENT_ID", "file-id"}, {"BRV_X", "/h"}};
  EXPECT_EQ(startup::plan_dotenv(deep_, lookup_in(env)), expected);
}

TEST_F(DotenvTree, NearestFileWinsEvenWhenItIsMalformed) {
  write(root_ / ".env", "BRV_A=outer\n");
  write(root_ / "a" / ".env", "BRV_A=\"broken\n");
  const Env env;
  EXPECT_EQ(startup::find_dotenv(deep_), root_ / "a" / ".env");
  // The nearest file ends the search even when it does not parse, so the outer file is never used
  // and the plan is empty.
  EXPECT_TRUE(startup::plan_dotenv(deep_, lookup_in(env)).empty());
}

TEST_F(DotenvTree, DirectoriesNamedDotEnvAreSkipped) {
  fs::create_directories(deep_ / ".env");
  write(root_ / ".env", "BRV_A=1\n");
  const Env env;
  // A directory named .env is passed over and the search goes on upward.
  EXPECT_EQ(startup::find_dotenv(deep_), root_ / ".env");
}

TEST_F(DotenvTree, PresentValueThatIsNotUtf8IsReplaced) {
  write(root_ / ".env", "BRV_A=fine\n");
  const Env env{{"BRV_A", "\xff"}};
  const std::vector<DotenvEntry> expected = {{"BRV_A", "fine"}};
  // A present value that is not valid UTF-8 counts as absent, so the file's value replaces it.
  EXPECT_EQ(startup::plan_dotenv(deep_, lookup_in(env)), expected);
}

TEST_F(DotenvTree, LoadIntoTheProcessFromTheWorkingDirectory) {
  write(root_ / ".env", "BRV_DOTENV_TEST_NEW=from-file\nBRV_DOTENV_TEST_SET=from-file\nDOTENV_TEST_OTHER=x\n");
  testsupport::EnvGuard env;
  env.set("BRV_DOTENV_TEST_SET", "from-env");
  env.unset("BRV_DOTENV_TEST_NEW");
  env.unset("DOTENV_TEST_OTHER");
  const auto old = fs::current_path();
  // load_dotenv searches from the working directory, so the test moves into the tree and back.
  fs::current_path(deep_);
  startup::load_dotenv();
  fs::current_path(old);
  EXPECT_STREQ(std::getenv("BRV_DOTENV_TEST_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("BRV_DOTENV_TEST_SET"), "from-env");
  EXPECT_EQ(std::getenv("DOTENV_TEST_OTHER"), nullptr);
}

// 16 bytes doubled on each of 28 lines would be 4 GiB.
std::string doubling_file() {
  std::string text = "BRV_A=aaaaaaaaaaaaaaaa\n";
  for (int i = 0; i < 28; ++i) text += "BRV_A=$BRV_A$BRV_A\n";
  return text;
}

TEST(ParseDotenv, SubstitutionStopsAtTheBoundsAndRefusesTheWholeText) {
  const Env env{{"BIG", std::string(startup::kDotenvMaxValueBytes, 'x')}};
  const std::string half(startup::kDotenvMaxValueBytes / 2, 'h');
  const std::string full(startup::kDotenvMaxValueBytes, 'f');
  auto lines = [](int n, const std::string& value) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "BRV_" + std::to_string(i) + "=" + value + "\n";
    return text;
  };
  // Half plus half reaches kDotenvMaxValueBytes exactly and is accepted; one more byte, even a
  // lone $ kept as is, is refused. Sixteen full-size values reach the total bound and one more
  // line passes it.
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"doubling", doubling_file(), false},
      {"value at the bound", "BRV_H=" + half + "\nBRV_A=$BRV_H${BRV_H}", true},
      {"value one byte over", "BRV_H=" + half + "\nBRV_A=$BRV_H${BRV_H}x", false},
      {"value one lone $ over", "BRV_H=" + half + "\nBRV_A=$BRV_H${BRV_H}$", false},
      {"lone $ signs over", "BRV_A='" + std::string(startup::kDotenvMaxValueBytes, 'f') + "'$", false},
      {"environment value at the bound", "BRV_A=\"$BIG\"", true},
      {"environment value and one more", "BRV_A=\"$BIG\\n\"", false},
      {"literal value over", "BRV_A='" + full + "x'", false},
      {"values adding up to the total", lines(16, full), true},
      {"values adding up past the total", lines(16, full) + "BRV_X=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startup::DotenvRefusal refusal;
    auto got = startup::parse_dotenv(c.text, lookup_in(env), &refusal);
    EXPECT_EQ(got.has_value(), c.accepted);
    // oversized tells a size refusal apart from a malformed one.
    EXPECT_EQ(refusal.oversized, !c.accepted);
  }
  startup::DotenvRefusal malformed;
  EXPECT_FALSE(startup::parse_dotenv("A=\"open", lookup_in(env), &malformed).has_value());
  EXPECT_FALSE(malformed.oversized);
}

TEST_F(DotenvTree, ADoublingFileIsIgnoredWholeWithAWarning) {
  write(root_ / ".env", "BRV_FIRST=kept?\n" + doubling_file());
  const Env env;
  diag::Capture log;
  // The line before the doubling ones is not applied either: the file is taken whole or not at
  // all.
  EXPECT_TRUE(startup::plan_dotenv(deep_, lookup_in(env)).empty());
  ASSERT_EQ(log.warnings().size(), 1u);
  // The warning names the path and the 65536-byte value bound.
  EXPECT_EQ(log.warnings()[0], ".env ignored (" + (root_ / ".env").string() + "): a value is longer than 65536 bytes");

  testsupport::EnvGuard guard;
  guard.unset("BRV_FIRST");
  guard.unset("BRV_A");
  const auto old = fs::current_path();
  fs::current_path(deep_);
  startup::load_dotenv();
  fs::current_path(old);
  EXPECT_EQ(std::getenv("BRV_FIRST"), nullptr);
  EXPECT_EQ(std::getenv("BRV_A"), nullptr);
}

TEST_F(DotenvTree, AMalformedFileIsIgnoredWithoutAWord) {
  write(root_ / ".env", "BRV_A=\"open\n");
  const Env env;
  diag::Capture log;
  EXPECT_TRUE(startup::plan_dotenv(deep_, lookup_in(env)).empty());
  EXPECT_TRUE(log.warnings().empty());
}

// Names of one length, so that telling two apart takes a look at every byte.
std::string numbered_key(std::size_t i) {
  std::string digits = std::to_string(i);
  // A count of up to six digits is zero-padded to six.
  return "BRV_" + std::string(6 - digits.size(), '0') + digits;
}

// `count` lines, each taking the value of the line halfway back.
std::string referencing_lines(std::size_t count) {
  std::string text = numbered_key(0) + "=v\n";
  // Line i refers to line i/2, which always comes earlier, so every reference resolves to v.
  for (std::size_t i = 1; i < count; ++i) text += numbered_key(i) + "=$" + numbered_key(i / 2) + "\n";
  return text;
}

TEST(ParseDotenv, ManyKeysWithReferencesAreAllRead) {
  const Env env;
  const auto entries = startup::parse_dotenv(referencing_lines(200'000), lookup_in(env));
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 200'000u);
  EXPECT_EQ(entries->back(), (DotenvEntry{numbered_key(199'999), "v"}));
}

// A name set on the first line and taken by each of 2^20 lines after it: a
// look-up that walks the earlier lines for the name's last setting compares
// names 5 * 10^11 times, whichever end it starts from, far past the suite's
// time-out on any machine, where a look-up by name reads it in seconds.
TEST(ParseDotenv, AReferenceCostsTheSameHoweverManyLinesCameBefore) {
  constexpr std::size_t kLines = std::size_t{1} << 20;
  std::string text = "BRV_FIRST=1\n";
  for (std::size_t i = 1; i < kLines; ++i) text += "BRV_NEXT=$BRV_FIRST\n";
  const Env env;
  const auto entries = startup::parse_dotenv(text, lookup_in(env));
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), kLines);
  EXPECT_EQ(entries->back(), (DotenvEntry{"BRV_NEXT", "1"}));
}

TEST_F(DotenvTree, AFileOfUpTo1MiBIsReadAndALargerOneIgnoredWholeWithAWarning) {
  const std::size_t limit = startup::kDotenvMaxFileBytes;
  EXPECT_EQ(limit, 1024u * 1024u);
  // As many referencing lines as fit, then a comment filling up to the size.
  std::string text = referencing_lines(limit / 24);
  // Each referencing line is 23 bytes and the first 13, so 43690 lines take 1004860 bytes, leaving
  // room for the filler comment.
  ASSERT_LT(text.size(), limit - 2);
  // The # and the final newline take the two bytes the filler leaves, making the text exactly the
  // bound.
  text += "#" + std::string(limit - text.size() - 2, 'c') + "\n";
  ASSERT_EQ(text.size(), limit);
  const Env env;
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "one byte over" : "at the bound");
    write(root_ / ".env", over ? text + "\n" : text);
    diag::Capture log;
    const auto plan = startup::plan_dotenv(deep_, lookup_in(env));
    if (over) {
      EXPECT_TRUE(plan.empty());
      ASSERT_EQ(log.warnings().size(), 1u);
      // The path and the bound, never a value of the file.
      EXPECT_EQ(log.warnings()[0],
                ".env ignored (" + (root_ / ".env").string() + "): the file is larger than 1048576 bytes");
    } else {
      // Every line is a BRV_ key absent from the lookup, so each becomes an entry.
      EXPECT_EQ(plan.size(), limit / 24);
      EXPECT_TRUE(log.warnings().empty());
    }
  }
}

// Whatever fails while the file is loaded stays inside the step.
static_assert(noexcept(startup::load_dotenv()));

}  // namespace
