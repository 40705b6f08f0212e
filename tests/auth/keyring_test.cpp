// The credential-store entries in a real Secret Service: gnome-keyring on a
// private D-Bus session, started and unlocked by with_keyring.sh (see
// CMakeLists.txt). Run directly, outside that script, these tests would use
// the desktop's own keyring, so they refuse to run without its marker.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "auth/credentials.h"
#include "auth/credentials_secret_service.h"

namespace {

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("BRV_PRIVATE_KEYRING")) GTEST_SKIP() << "run through tests/auth/with_keyring.sh";
  }
  // A service name of its own per test, so tests cannot see each other's entries.
  auth::SecretServiceStore store{std::string("pl.brivolta.provider.desktop.test.") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(Keyring, SaveLoadAndClearTheThreeEntries) {
  auto empty = auth::load_refresh_token(store);
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_FALSE(*empty);

  ASSERT_TRUE(auth::save_refresh_token(store, "AMf-vBx/+=refresh", "jan@example.com", "uid-7"));
  auto loaded = auth::load_refresh_token(store);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, (auth::StoredSession{"AMf-vBx/+=refresh", "jan@example.com", "uid-7"}));

  // Writing again replaces, it does not add.
  ASSERT_TRUE(auth::save_refresh_token(store, "second", "", ""));
  loaded = auth::load_refresh_token(store);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, (auth::StoredSession{"second", "", ""}));

  auth::clear_refresh_token(store);
  for (auto user : {auth::kEntryRefreshToken, auth::kEntryAccountEmail, auth::kEntryUid}) {
    std::optional<std::string> v;
    EXPECT_FALSE(store.read(user, v));
    EXPECT_FALSE(v) << user;
  }
  auth::clear_refresh_token(store);  // nothing left: still fine
}

TEST_F(Keyring, EmptyRefreshTokenEntryCountsAsNone) {
  ASSERT_FALSE(store.write(auth::kEntryRefreshToken, ""));
  auto loaded = auth::load_refresh_token(store);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  auth::clear_refresh_token(store);
}

TEST_F(Keyring, ServicesDoNotShareEntries) {
  auth::SecretServiceStore other("pl.brivolta.provider.desktop.test.other");
  ASSERT_TRUE(auth::save_refresh_token(store, "mine", "a", "b"));
  auto theirs = auth::load_refresh_token(other);
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(*theirs);
  auth::clear_refresh_token(store);
}

// Needs a process that has not talked to a Secret Service yet (libsecret
// keeps its first connection): ctest runs it on its own.
TEST(KeyringUnavailable, NoSessionBusFailsWithTheOpenText) {
  // A bus address that leads nowhere: the store cannot be opened, and there
  // is no fallback to anything else.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brv-no-bus", 1);
  auth::SecretServiceStore store("pl.brivolta.provider.desktop.test.nobus");
  auto loaded = auth::load_refresh_token(store);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message().rfind("Keyring: ", 0), 0u) << loaded.error().message();
  Status saved = auth::save_refresh_token(store, "tok-never-written", "", "");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message().find("tok-never-written"), std::string::npos);
}

}  // namespace
