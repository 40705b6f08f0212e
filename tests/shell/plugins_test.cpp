#include "shell/plugins.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "build_config.h"

namespace {

struct Answer {
  bool ok;
  std::string json;
};

class Plugins : public ::testing::Test {
 protected:
  Plugins() {
    shell::PluginServices s;
    s.pick_folder = [this](std::string title, std::function<void(std::optional<std::string>)> done) {
      picker_titles.push_back(title);
      pending_pick = std::move(done);
    };
    s.autostart_is_enabled = [this]() -> Result<bool> {
      if (autostart_fails) return AppError::msg("no home");
      return autostart_on;
    };
    s.autostart_enable = [this]() -> Status {
      if (autostart_fails) return AppError::msg("disk full");
      autostart_on = true;
      return error::ok_status();
    };
    s.autostart_disable = [this]() -> Status {
      autostart_on = false;
      return error::ok_status();
    };
    router = std::make_unique<shell::PluginRouter>(registry, std::move(s));
  }

  // Calls and returns the answer given synchronously (nullopt when none yet).
  std::optional<Answer> call(std::string_view name, std::string_view args = "{}", std::string_view window = "main") {
    std::optional<Answer> got;
    int answers = 0;
    router->handle(window, name, args, [&](bool ok, std::string json) {
      ++answers;
      got = Answer{ok, std::move(json)};
    });
    EXPECT_LE(answers, 1);
    return got;
  }

  shell::ListenerRegistry registry;
  std::unique_ptr<shell::PluginRouter> router;
  std::vector<std::string> picker_titles;
  std::function<void(std::optional<std::string>)> pending_pick;
  bool autostart_on = false;
  bool autostart_fails = false;
};

TEST_F(Plugins, RefusedBeforeAnythingRuns) {
  auto a = call("plugin:window|set_title", R"({"title":"x"})");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->json, R"("Command plugin:window|set_title not allowed by ACL")");

  // A granted name from another window is refused too, and registers nothing.
  a = call("plugin:event|listen", R"({"event":"auth:changed","target":{"kind":"Any"},"handler":5})", "other");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->json, R"("Command plugin:event|listen not allowed by ACL")");
  EXPECT_EQ(registry.size(), 0u);

  a = call("plugin:autostart|enable", "{}", "settings");
  EXPECT_FALSE(a->ok);
  EXPECT_FALSE(autostart_on);
}

TEST_F(Plugins, ListenAndUnlisten) {
  auto a = call("plugin:event|listen", R"({"event":"auth:changed","target":{"kind":"Any"},"handler":55})");
  ASSERT_TRUE(a && a->ok);
  const std::string first = a->json;
  a = call("plugin:event|listen", R"({"event":"auth:changed","target":{"kind":"Any"},"handler":56})");
  ASSERT_TRUE(a && a->ok);
  EXPECT_NE(a->json, first);
  call("plugin:event|listen", R"({"event":"request:new","target":{"kind":"Any"},"handler":57})");

  auto ls = registry.listeners("auth:changed");
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ls[0].callback_id, 55u);
  EXPECT_EQ(ls[1].callback_id, 56u);
  EXPECT_EQ(std::to_string(ls[0].id), first);

  // Removing needs the matching event name; unknown ids are no error.
  a = call("plugin:event|unlisten", R"({"event":"request:new","eventId":)" + first + "}");
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(registry.listeners("auth:changed").size(), 2u);
  a = call("plugin:event|unlisten", R"({"event":"auth:changed","eventId":)" + first + "}");
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->json, "null");
  ls = registry.listeners("auth:changed");
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(ls[0].callback_id, 56u);
  a = call("plugin:event|unlisten", R"({"event":"auth:changed","eventId":9999})");
  EXPECT_TRUE(a->ok);
}

TEST_F(Plugins, ListenRejectsBadArguments) {
  const char* bad[] = {
      R"({"target":{"kind":"Any"},"handler":5})",
      R"({"event":"","handler":5})",
      R"({"event":"a b","handler":5})",
      R"({"event":"x<y","handler":5})",
      R"({"event":"auth:changed"})",
      R"({"event":"auth:changed","handler":-1})",
      R"({"event":"auth:changed","handler":1.5})",
      R"({"event":"auth:changed","handler":"5"})",
      R"({"event":"auth:changed","handler":0})",
  };
  for (const char* args : bad) {
    auto a = call("plugin:event|listen", args);
    ASSERT_TRUE(a) << args;
    EXPECT_FALSE(a->ok) << args;
    EXPECT_TRUE(a->json.starts_with("\"invalid args `")) << a->json;
  }
  EXPECT_EQ(registry.size(), 0u);
}

TEST_F(Plugins, FolderPickerAnswersPathOrNull) {
  auto a = call("plugin:dialog|open", R"({"options":{"directory":true,"multiple":false,"title":"Wybierz folder"}})");
  EXPECT_FALSE(a);  // answered when the dialog closes
  ASSERT_EQ(picker_titles.size(), 1u);
  EXPECT_EQ(picker_titles[0], "Wybierz folder");

  std::optional<Answer> got;
  router->handle("main", "plugin:dialog|open", R"({"options":{"directory":true,"multiple":false,"title":"T"}})",
                 [&](bool ok, std::string json) { got = Answer{ok, json}; });
  pending_pick(std::string("/home/u/Dokumenty \"x\""));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok);
  EXPECT_EQ(got->json, R"("/home/u/Dokumenty \"x\"")");

  got.reset();
  router->handle("main", "plugin:dialog|open", R"({"options":{"directory":true,"multiple":false,"title":"T"}})",
                 [&](bool ok, std::string json) { got = Answer{ok, json}; });
  pending_pick(std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok);
  EXPECT_EQ(got->json, "null");

  // Files and multiple selection are not offered.
  a = call("plugin:dialog|open", R"({"options":{"directory":false}})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->json, R"("Command plugin:dialog|open not supported")");
  EXPECT_EQ(picker_titles.size(), 3u);  // the refused call opened nothing

  // Flags of the wrong type are refused as arguments, never thrown.
  for (const char* args : {R"({"options":{"directory":"yes"}})", R"({"options":{"directory":true,"multiple":1}})"}) {
    a = call("plugin:dialog|open", args);
    ASSERT_TRUE(a) << args;
    EXPECT_FALSE(a->ok) << args;
    EXPECT_TRUE(a->json.starts_with("\"invalid args `options` for command `plugin:dialog|open`")) << a->json;
  }
  EXPECT_EQ(picker_titles.size(), 3u);
}

TEST_F(Plugins, AutostartAndNotificationPermission) {
  EXPECT_EQ(call("plugin:autostart|is_enabled")->json, "false");
  EXPECT_EQ(call("plugin:autostart|enable")->json, "null");
  EXPECT_EQ(call("plugin:autostart|is_enabled")->json, "true");
  EXPECT_EQ(call("plugin:autostart|disable")->json, "null");
  EXPECT_EQ(call("plugin:autostart|is_enabled")->json, "false");
  autostart_fails = true;
  auto a = call("plugin:autostart|enable");
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->json, R"("disk full")");

  a = call("plugin:notification|is_permission_granted");
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->json, "true");
  a = call("plugin:notification|request_permission");
  EXPECT_EQ(a->json, R"("granted")");
}

TEST_F(Plugins, GrantedWithoutHandlerIsNotSupportedNeverAclText) {
  auto a = call("plugin:window|inner_size");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->json, R"("Command plugin:window|inner_size not supported")");
  a = call("plugin:app|version");
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->json, std::string("\"") + BRV_VERSION + "\"");
  a = call("plugin:app|name");
  EXPECT_EQ(a->json, R"("Morvalisto-Dostawca")");
}

}  // namespace
