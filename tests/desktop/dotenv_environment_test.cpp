// Loading a `.env` into the process environment, in a program of its own: it
// stands between the loader and the C library's setenv and putenv, each of
// which walks the whole environment, and counts the calls.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "desktop/dotenv.h"
#include "support/temp_dir.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_calls{0};

template <class Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

void count_call() {
  if (g_counting) ++g_calls;
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) noexcept {
  static const auto next = next_definition<int (*)(const char*, const char*, int)>("setenv");
  count_call();
  return next(name, value, overwrite);
}

extern "C" int putenv(char* text) noexcept {
  static const auto next = next_definition<int (*)(char*)>("putenv");
  count_call();
  return next(text);
}

namespace {

namespace fs = std::filesystem;

// The environment is left as the loads made it: the suite's only case runs in
// a process of its own.
class LoadDotenv : public ::testing::Test {
 protected:
  // Loads `text` as the working directory's `.env`; returns how many calls
  // that change the environment it took.
  std::size_t load(const std::string& text) {
    dir_.write(".env", text);
    const fs::path old = fs::current_path();
    fs::current_path(dir_.path());
    g_calls = 0;
    g_counting = true;
    startup::load_dotenv();
    g_counting = false;
    fs::current_path(old);
    return g_calls;
  }

  static std::size_t entries_starting(std::string_view prefix) {
    std::size_t n = 0;
    for (char** e = environ; *e != nullptr; ++e) n += std::string_view(*e).starts_with(prefix) ? 1 : 0;
    return n;
  }

  testsupport::TempDir dir_;
};

// 75,000 keys fit the 1 MiB bound. One call per key walked an environment
// growing with each key: 75,000 keys took seconds of start-up.
TEST_F(LoadDotenv, ManyKeysChangeTheEnvironmentInOneStepAndWhatWasSetBeforeWins) {
  constexpr std::size_t kKeys = 75'000;
  std::string text = "BRV_PRESET=from-file\nBRV_NOT_UTF8=from-file\nDOTENV_OTHER=x\n";
  for (std::size_t i = 0; i < kKeys; ++i) text += "BRV_K" + std::to_string(i) + "=v\n";
  text += "BRV_LAST=\"${BRV_K0}${BRV_PRESET}\"\n";
  ASSERT_LE(text.size(), startup::kDotenvMaxFileBytes);

  ASSERT_EQ(::setenv("BRV_PRESET", "from-env", 1), 0);
  ASSERT_EQ(::setenv("BRV_NOT_UTF8", "\xff", 1), 0);
  ASSERT_EQ(::setenv("DOTENV_KEEP", "kept", 1), 0);
  ::unsetenv("DOTENV_OTHER");
  const std::size_t one_key = load("BRV_ONE=1\n");
  ASSERT_STREQ(std::getenv("BRV_ONE"), "1");

  EXPECT_LE(load(text), one_key);
  EXPECT_EQ(entries_starting("BRV_K"), kKeys);
  EXPECT_STREQ(std::getenv("BRV_K0"), "v");
  EXPECT_STREQ(std::getenv("BRV_K74999"), "v");
  EXPECT_STREQ(std::getenv("BRV_LAST"), "vfrom-env");
  EXPECT_STREQ(std::getenv("BRV_PRESET"), "from-env");
  EXPECT_EQ(entries_starting("BRV_PRESET="), 1u);
  EXPECT_STREQ(std::getenv("BRV_NOT_UTF8"), "from-file");
  EXPECT_EQ(entries_starting("BRV_NOT_UTF8="), 1u);
  EXPECT_STREQ(std::getenv("DOTENV_KEEP"), "kept");
  EXPECT_STREQ(std::getenv("BRV_ONE"), "1");
  EXPECT_EQ(std::getenv("DOTENV_OTHER"), nullptr);

  // The environment stays the C library's to change afterwards.
  ASSERT_EQ(::setenv("BRV_K0", "changed", 1), 0);
  ASSERT_EQ(::unsetenv("BRV_K1"), 0);
  EXPECT_STREQ(std::getenv("BRV_K0"), "changed");
  EXPECT_EQ(std::getenv("BRV_K1"), nullptr);
  EXPECT_EQ(entries_starting("BRV_K"), kKeys - 1);
}

}  // namespace
