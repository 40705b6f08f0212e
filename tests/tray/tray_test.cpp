/*
 * Tests tray::Tray by giving it a FakePlatform, which records the menu, tooltip and image it is
 * handed, and a Recorder, which logs window calls and emitted events as strings in one list. Each
 * test builds a Tray through make() and calls setup() before anything that needs the platform. It
 * then drives menu choices, icon clicks, tooltip states or locale changes and compares what was
 * recorded. The language is global state, so tests that switch to English rely on TearDown to put
 * Polish back.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/lang.h"

namespace {

using tray::ClickKind;
using tray::EntryKind;
using tray::MenuEntry;
using tray::MouseButton;

// One-byte images that differ only in their first byte, which FakePlatform::decodes checks against
// its undecodable list, so the fallback test can see which of the three images setup chose.
const std::vector<std::uint8_t> kPng64 = {64};
const std::vector<std::uint8_t> kPng32 = {32};
const std::vector<std::uint8_t> kWindowIcon = {1};

// decodes rejects an empty image or one whose first byte is listed in undecodable. create and
// set_menu can be made to fail through fail_create and fail_menu, and create keeps the menu
// handler so tests can invoke menu choices directly.
struct FakePlatform : tray::TrayPlatform {
  std::vector<std::uint8_t> undecodable;  // first bytes that do not decode
  bool created = false;
  bool fail_create = false;
  bool fail_menu = false;
  std::vector<MenuEntry> menu;
  std::string tooltip;
  std::vector<std::uint8_t> image;
  // Counts set_image calls, so a test can tell a repeated write of the same image from no write at
  // all.
  int image_sets = 0;
  tray::MenuHandler handler;

  bool decodes(tray::Png png) override {
    if (png.empty()) return false;
    for (auto b : undecodable) {
      if (png[0] == b) return false;
    }
    return true;
  }
  Status create(const std::vector<MenuEntry>& m, std::string_view t, tray::Png img, tray::MenuHandler h) override {
    if (fail_create) return AppError::msg("no tray indicator library");
    created = true;
    menu = m;
    tooltip = t;
    image.assign(img.begin(), img.end());
    handler = std::move(h);
    return error::ok_status();
  }
  bool exists() const override { return created; }
  Status set_menu(const std::vector<MenuEntry>& m) override {
    if (fail_menu) return AppError::msg("menu");
    menu = m;
    return error::ok_status();
  }
  Status set_tooltip(std::string_view t) override {
    tooltip = t;
    return error::ok_status();
  }
  Status set_image(tray::Png img) override {
    image.assign(img.begin(), img.end());
    ++image_sets;
    return error::ok_status();
  }
};

// One object is both event sink and main window, so calls to either land in a single ordered log.
// visible is what the visibility callback in make() reports, and nullopt means the state is
// unknown.
struct Recorder : app::EventSink, app::MainWindow {
  std::vector<std::string> log;
  std::optional<bool> visible;
  void emit(std::string_view event, std::string payload) override { log.push_back(std::string(event) + " " + payload); }
  void show() override { log.push_back("show"); }
  void focus() override { log.push_back("focus"); }
  void hide() override { log.push_back("hide"); }
  void set_title(std::string title) override { log.push_back("title " + title); }
};

class TrayTest : public ::testing::Test {
 protected:
  void TearDown() override { i18n::set_lang(i18n::Lang::Pl); }

  tray::Tray make(tray::Png window_icon = kWindowIcon) {
    // The quit callback counts calls in quits, the nullptr slot is where the threading test passes
    // its posting function, and the last callback reports rec.visible.
    tray::TrayDeps deps{platform, rec, rec, [this] { ++quits; }, nullptr, [this] { return rec.visible; }};
    // Setup tries these images in this order: kPng64, then kPng32, then the window icon.
    return tray::Tray(deps, {kPng64, kPng32, window_icon});
  }

  FakePlatform platform;
  Recorder rec;
  int quits = 0;
};

// Builds the expected seven-entry menu, all entries unchecked: show, separator, the online check
// box, settings, logout, separator and quit. Only the labels change with the language.
std::vector<MenuEntry> menu_in(std::string show, std::string online, std::string settings, std::string logout,
                               std::string quit) {
  return {
      {"show", EntryKind::Item, show, false},
      {"", EntryKind::Separator, "", false},
      {"online", EntryKind::Check, online, false},
      {"settings", EntryKind::Item, settings, false},
      {"logout", EntryKind::Item, logout, false},
      {"", EntryKind::Separator, "", false},
      {"quit", EntryKind::Item, quit, false},
  };
}
const auto kPolishMenu = menu_in("Otwórz Morvalisto!", "Dostępny (online)", "Ustawienia", "Wyloguj", "Zakończ");
const auto kEnglishMenu = menu_in("Open Morvalisto!", "Available (online)", "Settings", "Log out", "Quit");

TEST_F(TrayTest, SetupInEitherLanguage) {
  auto t = make();
  ASSERT_TRUE(t.setup().ok());
  EXPECT_EQ(platform.menu, kPolishMenu);
  EXPECT_EQ(platform.tooltip, "Morvalisto! Dostawca");
  EXPECT_EQ(platform.image, kPng64);

  FakePlatform english;
  // Resets the recorded state in place, so the Tray made next still talks to the fixture's
  // platform object.
  platform = english;
  i18n::set_lang(i18n::Lang::En);
  auto t2 = make();
  ASSERT_TRUE(t2.setup().ok());
  EXPECT_EQ(platform.menu, kEnglishMenu);
  EXPECT_EQ(platform.tooltip, "Morvalisto! Provider");
  EXPECT_EQ(t2.tooltip(), "Morvalisto! Provider");
}

TEST_F(TrayTest, ImageFallsBackInOrderAndFailsWithoutAny) {
  struct Case {
    std::vector<std::uint8_t> undecodable;
    bool with_window_icon;
    std::vector<std::uint8_t> expected;  // empty: set-up fails
  };
  // Each row gives the first bytes that fail to decode, whether a window icon is supplied, and the
  // image setup should pick. For example, with {64, 32} undecodable and a window icon present,
  // kWindowIcon is chosen. Without the icon nothing decodes, and setup fails with "fallback icon"
  // before create is called.
  const std::vector<Case> cases = {
      {{}, true, kPng64},
      {{64}, true, kPng32},
      {{64, 32}, true, kWindowIcon},
      {{64, 32}, false, {}},
      {{64, 32, 1}, true, {}},
  };
  for (const auto& c : cases) {
    // A fresh platform for each case, so created and image from the previous case do not carry
    // over.
    platform = FakePlatform{};
    platform.undecodable = c.undecodable;
    // An empty Png is rejected by decodes, which removes the third fallback.
    auto t = make(c.with_window_icon ? tray::Png(kWindowIcon) : tray::Png());
    const Status s = t.setup();
    if (c.expected.empty()) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().message(), "fallback icon");
      EXPECT_FALSE(platform.created);
    } else {
      ASSERT_TRUE(s.ok());
      EXPECT_EQ(platform.image, c.expected);
    }
  }
}

TEST_F(TrayTest, PlatformFailureEndsSetup) {
  platform.fail_create = true;
  auto t = make();
  const Status s = t.setup();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "no tray indicator library");
}

TEST_F(TrayTest, MenuChoices) {
  auto t = make();
  ASSERT_TRUE(t.setup().ok());
  rec.visible = false;  // "settings" while hidden
  // Trace: "settings" with rec.visible false gives show, focus and then the settings event. Each
  // "online" emits its own toggle event, and "logout" emits one. "show" gives show and focus.
  // "bogus", "" and "Show" (different case) add nothing, and "quit" only increments quits.
  for (const char* id : {"settings", "online", "online", "logout", "show", "bogus", "", "Show", "quit"}) {
    platform.handler(id);
  }
  const std::vector<std::string> expected = {
      "show",
      "focus",
      "tray:open_settings null",
      "tray:toggle_online null",
      "tray:toggle_online null",
      "tray:logout null",
      "show",
      "focus",
  };
  EXPECT_EQ(rec.log, expected);
  EXPECT_EQ(quits, 1);
  // Index 2 is the online check entry. Toggling online twice through the handler leaves its
  // checked flag false in the menu the platform holds.
  EXPECT_EQ(platform.menu[2].checked, false) << "the check mark is never brought into line";
}

TEST_F(TrayTest, TooltipStates) {
  auto t = make();
  ASSERT_TRUE(t.setup().ok());
  t.set_alert();
  EXPECT_EQ(t.tooltip(), "Morvalisto! Dostawca — nowe zgłoszenia");
  // A second alert gives the same text: the suffix is not repeated.
  t.set_alert();
  EXPECT_EQ(t.tooltip(), "Morvalisto! Dostawca — nowe zgłoszenia");
  t.set_online_icon(false);
  EXPECT_EQ(t.tooltip(), "Morvalisto! Dostawca — Offline");
  // Going offline changes the tooltip but writes the image once, and that image stays kPng64.
  EXPECT_EQ(platform.image_sets, 1);
  EXPECT_EQ(platform.image, kPng64);
  t.set_online_icon(true);
  EXPECT_EQ(t.tooltip(), "Morvalisto! Dostawca — Online");
  EXPECT_EQ(platform.image, kPng64) << "the same image in both states";

  i18n::set_lang(i18n::Lang::En);
  // refresh_locale rebuilds the tooltip and menu in the new language, sets the window title, and
  // drops the earlier online suffix. A later set_alert then uses the English suffix.
  t.refresh_locale();
  EXPECT_EQ(t.tooltip(), "Morvalisto! Provider");
  EXPECT_EQ(platform.tooltip, "Morvalisto! Provider");
  EXPECT_EQ(platform.menu, kEnglishMenu);
  EXPECT_EQ(rec.log, std::vector<std::string>{"title Morvalisto! Provider"});
  t.set_alert();
  EXPECT_EQ(platform.tooltip, "Morvalisto! Provider — new requests");
}

TEST_F(TrayTest, FailedMenuRebuildKeepsTheOldMenu) {
  auto t = make();
  ASSERT_TRUE(t.setup().ok());
  // With set_menu failing, refresh_locale still updates the tooltip, while the platform keeps the
  // Polish menu from setup.
  platform.fail_menu = true;
  i18n::set_lang(i18n::Lang::En);
  t.refresh_locale();
  EXPECT_EQ(platform.menu, kPolishMenu);
  EXPECT_EQ(t.tooltip(), "Morvalisto! Provider") << "the tooltip is still set";
}

TEST_F(TrayTest, WithoutATrayOnlyTheWindowTitleChanges) {
  // Without setup, alert and online changes neither reach the platform nor change tooltip(), yet
  // refresh_locale still sets the window title.
  auto t = make();  // never set up
  t.set_alert();
  t.set_online_icon(true);
  EXPECT_EQ(t.tooltip(), "");
  EXPECT_EQ(platform.tooltip, "");
  EXPECT_EQ(platform.image_sets, 0);
  t.refresh_locale();
  EXPECT_EQ(rec.log, std::vector<std::string>{"title Morvalisto! Dostawca"});
  EXPECT_EQ(platform.tooltip, "");
}

TEST_F(TrayTest, OnlyALeftReleaseOnTheIconCounts) {
  auto t = make();
  ASSERT_TRUE(t.setup().ok());
  // Presses, double clicks, hover events and releases of other buttons are all ignored. Only a
  // left release toggles the window.
  for (auto kind : {ClickKind::Press, ClickKind::DoubleClick, ClickKind::Enter, ClickKind::Move, ClickKind::Leave}) {
    t.on_icon_event({kind, MouseButton::Left});
  }
  t.on_icon_event({ClickKind::Release, MouseButton::Right});
  t.on_icon_event({ClickKind::Release, MouseButton::Middle});
  EXPECT_TRUE(rec.log.empty());

  // visible true hides the window. false shows and focuses it, and nullopt is handled the same way
  // as false.
  rec.visible = true;
  t.on_icon_event({ClickKind::Release, MouseButton::Left});
  rec.visible = false;
  t.on_icon_event({ClickKind::Release, MouseButton::Left});
  rec.visible = std::nullopt;
  t.on_icon_event({ClickKind::Release, MouseButton::Left});
  const std::vector<std::string> expected = {"hide", "show", "focus", "show", "focus"};
  EXPECT_EQ(rec.log, expected);
}

TEST_F(TrayTest, CallsFromOtherThreadsArePostedToTheMainThread) {
  std::vector<std::function<void()>> queued;
  // No quit or visibility callback is given. The poster only queues, so set_alert and
  // refresh_locale each add one deferred call, and the platform is untouched until the queue runs.
  tray::TrayDeps deps{
      platform, rec, rec, nullptr, [&](std::function<void()> f) { queued.push_back(std::move(f)); }, nullptr};
  tray::Tray t(deps, {kPng64, kPng32, {}});
  ASSERT_TRUE(t.setup().ok());
  t.set_alert();
  i18n::set_lang(i18n::Lang::En);
  t.refresh_locale();
  EXPECT_EQ(platform.tooltip, "Morvalisto! Dostawca") << "nothing happens before the main thread runs it";
  ASSERT_EQ(queued.size(), 2u);
  // Running the queue in order applies the alert and then the English locale, and the locale
  // change removes the alert suffix.
  for (auto& f : queued) f();
  EXPECT_EQ(platform.tooltip, "Morvalisto! Provider");
}

}  // namespace
