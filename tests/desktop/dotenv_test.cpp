#include "desktop/dotenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace {

using startup::DotenvEntry;
namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;
startup::LookupFn lookup_in(const Env& env) {
  return [&env](const std::string& name) -> std::optional<std::string> {
    if (auto it = env.find(name); it != env.end()) return it->second;
    return std::nullopt;
  };
}

TEST(ParseDotenv, AcceptedForms) {
  const Env env{{"HOME", "/home/u"}};
  struct Case {
    const char* text;
    std::vector<DotenvEntry> expected;
  };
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
      {"B=${MISSING}z", {{"B", "z"}}},
      {"A=$", {{"A", "$"}}},
      {"A=x'y z'\"w\"", {{"A", "xy zw"}}},
      {"\xEF\xBB\xBFKEY=bom", {{"KEY", "bom"}}},
      {"A.B_c9=ok", {{"A.B_c9", "ok"}}},
      {"export=1", {{"export", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = startup::parse_dotenv(c.text, lookup_in(env));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(ParseDotenv, MalformedTextIsRefusedWhole) {
  const Env env;
  for (const char* text : {"A=1\nnot a line\n", "=1", "A 1", "A=\"open", "A='open", "A=x y", "A=${HOME",
                           "A=\"\\q\"", "A=\xff", "A=1\nB-C=2", "A=\"x\" junk"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(startup::parse_dotenv(text, lookup_in(env)).has_value());
  }
  EXPECT_FALSE(startup::parse_dotenv(std::string_view("A=a\0b", 5), lookup_in(env)).has_value());
}

class DotenvTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dotenv-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    deep_ = root_ / "a" / "b";
    fs::create_directories(deep_);
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

  fs::path root_, deep_;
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
  const std::vector<DotenvEntry> expected = {{"BRV_GOOGLE_DESKTOP_CLIENT_ID", "file-id"}, {"BRV_X", "/h"}};
  EXPECT_EQ(startup::plan_dotenv(deep_, lookup_in(env)), expected);
}

TEST_F(DotenvTree, NearestFileWinsEvenWhenItIsMalformed) {
  write(root_ / ".env", "BRV_A=outer\n");
  write(root_ / "a" / ".env", "BRV_A=\"broken\n");
  const Env env;
  EXPECT_EQ(startup::find_dotenv(deep_), root_ / "a" / ".env");
  EXPECT_TRUE(startup::plan_dotenv(deep_, lookup_in(env)).empty());
}

TEST_F(DotenvTree, DirectoriesNamedDotEnvAreSkipped) {
  fs::create_directories(deep_ / ".env");
  write(root_ / ".env", "BRV_A=1\n");
  const Env env;
  EXPECT_EQ(startup::find_dotenv(deep_), root_ / ".env");
}

TEST_F(DotenvTree, PresentValueThatIsNotUtf8IsReplaced) {
  write(root_ / ".env", "BRV_A=fine\n");
  const Env env{{"BRV_A", "\xff"}};
  const std::vector<DotenvEntry> expected = {{"BRV_A", "fine"}};
  EXPECT_EQ(startup::plan_dotenv(deep_, lookup_in(env)), expected);
}

TEST_F(DotenvTree, LoadIntoTheProcessFromTheWorkingDirectory) {
  write(root_ / ".env", "BRV_DOTENV_TEST_NEW=from-file\nBRV_DOTENV_TEST_SET=from-file\nDOTENV_TEST_OTHER=x\n");
  ::setenv("BRV_DOTENV_TEST_SET", "from-env", 1);
  ::unsetenv("BRV_DOTENV_TEST_NEW");
  ::unsetenv("DOTENV_TEST_OTHER");
  const auto old = fs::current_path();
  fs::current_path(deep_);
  startup::load_dotenv();
  fs::current_path(old);
  EXPECT_STREQ(std::getenv("BRV_DOTENV_TEST_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("BRV_DOTENV_TEST_SET"), "from-env");
  EXPECT_EQ(std::getenv("DOTENV_TEST_OTHER"), nullptr);
}

}  // namespace
