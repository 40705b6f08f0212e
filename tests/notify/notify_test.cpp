/*
 * Checks the title and body that notify builds for each kind of notification. FakeNotifier records
 * every show() in order, and do-nothing versions of the other app interfaces complete the
 * AppHandle. Texts follow the language set through i18n::set_lang at the moment of each call, and
 * TearDown puts it back to Pl so later tests start in Polish.
 */
#include "notify/notify.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "i18n/lang.h"

namespace {

struct Shown {
  std::string title, body;
  friend bool operator==(const Shown&, const Shown&) = default;
};

struct FakeNotifier : app::Notifier {
  std::vector<Shown> shown;
  // Recording in call order lets a test compare the whole sequence with one vector.
  void show(std::string title, std::string body) override { shown.push_back({std::move(title), std::move(body)}); }
};

struct NullEvents : app::EventSink {
  void emit(std::string_view, std::string) override {}
};
struct NullWindow : app::MainWindow {
  void show() override {}
  void focus() override {}
  void hide() override {}
  void set_title(std::string) override {}
};
struct NullTray : app::TrayIcon {
  void refresh_locale() override {}
  void set_online_icon(bool) override {}
  void set_alert() override {}
};
struct NullOpener : app::UrlOpener {
  void open(std::string, std::function<void(Status)>) override {}
};

class NotifyTexts : public ::testing::Test {
 protected:
  void TearDown() override { i18n::set_lang(i18n::Lang::Pl); }
  FakeNotifier notifier;
  NullEvents events;
  NullWindow window;
  NullTray tray;
  NullOpener opener;
  // app is declared after every member it takes, so each one is already constructed when app is
  // built from them.
  app::AppHandle app{events, window, tray, notifier, opener};
};

TEST_F(NotifyTexts, EachCallIsOneNotificationInTheLanguageOfThatMoment) {
  const std::string desc50(50, 'x');
  // A known kind ("heatPumpService") is translated and an unknown one ("acService") appears as
  // given; an empty description gives a "Zlecenie #8" or "Job #9" body instead of "#id ·
  // description".
  notify::show_new_request(app, 7, "heatPumpService", desc50);
  notify::show_new_request(app, 8, "acService", "");
  i18n::set_lang(i18n::Lang::En);
  notify::show_new_request(app, 9, "heatPumpService", "");
  notify::show_simple(app, "Quote accepted!", "Order #41 — open details in the app.");
  notify::show_running_in_tray(app);
  i18n::set_lang(i18n::Lang::Pl);
  notify::show_running_in_tray(app);

  const std::vector<Shown> expected = {
      {"Nowe zgłoszenie — Serwis pompy ciepła", "#7 · " + desc50},
      {"Nowe zgłoszenie — acService", "Zlecenie #8"},
      {"New request — Heat pump service", "Job #9"},
      {"Quote accepted!", "Order #41 — open details in the app."},
      {"Morvalisto! is running in the background",
       "The app is in the system tray. You will still receive job notifications."},
      {"Morvalisto! działa w tle",
       "Aplikacja jest w zasobniku systemowym. Nadal otrzymasz powiadomienia o zleceniach."},
  };
  EXPECT_EQ(notifier.shown, expected);
}

TEST_F(NotifyTexts, LongDescriptionIsCutTo120CodePoints) {
  std::string desc;
  for (int i = 0; i < 200; ++i) desc += "ż";
  // Each "ż" is two bytes, so 200 of them make 400 bytes; the body keeps 120 code points, which is
  // 240 bytes, never a split character.
  notify::show_new_request(notifier, 1, "zgłoszenie", desc);
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].title, "Nowe zgłoszenie — zgłoszenie");
  std::string cut;
  for (int i = 0; i < 120; ++i) cut += "ż";
  EXPECT_EQ(notifier.shown[0].body, "#1 · " + cut);
}

}  // namespace
