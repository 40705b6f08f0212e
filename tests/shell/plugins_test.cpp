/*
 * Tests the router that answers plugin commands from a web view. Each call passes a window label,
 * a command name and JSON arguments to PluginRouter::handle, then checks the ok flag and the JSON
 * text of the answer. The fixture replaces the folder picker and autostart services with lambdas
 * over its own fields, so a test can read picker titles, finish a pick later and make autostart
 * fail. Answers come through a callback, and call() keeps only one given before handle returns.
 * The file also covers the compiled-in package information and bundle_type_json, which decides the
 * bundle type from an APPIMAGE value and a package file list.
 */
#include "shell/plugins.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "package_info.h"

namespace {

// One reply from the router: whether the command succeeded, and the JSON text it answered with. A
// refusal carries its message as a quoted JSON string.
struct Answer {
  bool ok;
  std::string json;
};

class Plugins : public ::testing::Test {
 protected:
  Plugins() {
    shell::PluginServices s;
    // The picker does not answer at once. It records the title and keeps the completion, which a
    // test calls later with a path or nullopt to act as the dialog closing. Each open replaces any
    // completion kept before.
    s.pick_folder = [this](std::string title, std::function<void(std::optional<std::string>)> done) {
      picker_titles.push_back(title);
      pending_pick = std::move(done);
    };
    // Setting autostart_fails makes both the query and enable return errors, and enable's message
    // is the text the answer carries. Disable never fails here.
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
    // The services are moved in, so from here on the lambdas above are reached only through the
    // router.
    router = std::make_unique<shell::PluginRouter>(registry, std::move(s));
  }

  // Calls and returns the answer given synchronously (nullopt when none yet).
  std::optional<Answer> call(std::string_view name, std::string_view args = "{}", std::string_view window = "main") {
    // The callback captures got and answers by reference from this frame, so commands that answer
    // later must be driven with router->handle directly, as the folder picker test does.
    std::optional<Answer> got;
    int answers = 0;
    router->handle(window, name, args, [&](bool ok, std::string json) {
      ++answers;
      got = Answer{ok, std::move(json)};
    });
    // A command may answer at most once, and a second call of the callback fails the test here.
    EXPECT_LE(answers, 1);
    return got;
  }

  // Declared before router, so it is constructed first and exists when the router constructor
  // receives it. Tests read it to see what listen and unlisten left registered.
  shell::ListenerRegistry registry;
  std::unique_ptr<shell::PluginRouter> router;
  std::vector<std::string> picker_titles;
  std::function<void(std::optional<std::string>)> pending_pick;
  bool autostart_on = false;
  bool autostart_fails = false;
};

// Both the command name and the window label decide the grant. set_title is refused even to main,
// listen is refused to "other", and enable is refused to "settings". No refusal touches the
// registry or the autostart state.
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
  // Each listen answers with a fresh numeric id as its JSON, and that id equals the registry's id
  // for the new listener.
  auto a = call("plugin:event|listen", R"({"event":"auth:changed","target":{"kind":"Any"},"handler":55})");
  ASSERT_TRUE(a && a->ok);
  const std::string first = a->json;
  a = call("plugin:event|listen", R"({"event":"auth:changed","target":{"kind":"Any"},"handler":56})");
  ASSERT_TRUE(a && a->ok);
  EXPECT_NE(a->json, first);
  call("plugin:event|listen", R"({"event":"request:new","target":{"kind":"Any"},"handler":57})");

  // Listeners of one event come back in the order they were registered, and the handler number
  // from the arguments is kept as callback_id.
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
  // 9999 names no listener, and unlisten still answers ok.
  a = call("plugin:event|unlisten", R"({"event":"auth:changed","eventId":9999})");
  EXPECT_TRUE(a->ok);
}

TEST_F(Plugins, ListenRejectsBadArguments) {
  // Each entry breaks one rule: no event, an empty event, a space, a '<', no handler, and a
  // handler that is negative, fractional, a string or zero. Every one must be refused with an
  // "invalid args" message, and none may be registered.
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
  // The answer waits for the dialog, so call() returns nullopt. Its completion sits unused in
  // pending_pick until the next open replaces it.
  auto a = call("plugin:dialog|open", R"({"options":{"directory":true,"multiple":false,"title":"Wybierz folder"}})");
  EXPECT_FALSE(a);  // answered when the dialog closes
  ASSERT_EQ(picker_titles.size(), 1u);
  EXPECT_EQ(picker_titles[0], "Wybierz folder");

  std::optional<Answer> got;
  // handle is called directly so that got outlives the call and can still receive the answer when
  // pending_pick runs.
  router->handle("main",
                 "plugin:dialog|open",
                 R"({"options":{"directory":true,"multiple":false,"title":"T"}})",
                 [&](bool ok, std::string json) {
                   got = Answer{ok, json};
                 });
  // A chosen path comes back as a JSON string with its inner quotes escaped.
  pending_pick(std::string("/home/u/Dokumenty \"x\""));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok);
  EXPECT_EQ(got->json, R"("/home/u/Dokumenty \"x\"")");

  got.reset();
  router->handle("main",
                 "plugin:dialog|open",
                 R"({"options":{"directory":true,"multiple":false,"title":"T"}})",
                 [&](bool ok, std::string json) {
                   got = Answer{ok, json};
                 });
  // A cancelled dialog answers ok with JSON null, not an error.
  pending_pick(std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok);
  EXPECT_EQ(got->json, "null");

  // Files and multiple selection are not offered.
  a = call("plugin:dialog|open", R"({"options":{"directory":false}})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->json, R"("Command plugin:dialog|open not supported")");
  // The three titles come from the three opens above. The directory:false call was refused before
  // the picker ran.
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

// Enable and disable answer null on success. Once autostart_fails is set, the service's error
// message becomes the answer's JSON string. The notification commands answer true and "granted"
// with no fixture service behind them.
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

// A command granted to main but without a handler gets "not supported" rather than the ACL text,
// so the two kinds of refusal can be told apart.
TEST_F(Plugins, GrantedWithoutHandlerIsNotSupportedNeverAclText) {
  auto a = call("plugin:window|inner_size");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->json, R"("Command plugin:window|inner_size not supported")");
  a = call("plugin:app|version");
  EXPECT_TRUE(a->ok);
  // Compared with the build's version macro. AppInformation pins the literal text.
  EXPECT_EQ(a->json, std::string("\"") + BRV_VERSION + "\"");
  a = call("plugin:app|name");
  EXPECT_EQ(a->json, R"("Morvalisto-Dostawca")");
}

// The app-information commands report the package information; the
// expected texts are written out here, not taken from the build.
TEST_F(Plugins, AppInformation) {
  struct Case {
    std::string_view name;
    std::string_view json;
  };
  // Every app-information command is checked twice: as main, where it must succeed, and as
  // "other", where the ACL must refuse it.
  const Case cases[] = {
      {"plugin:app|name", R"("Morvalisto-Dostawca")"},
      {"plugin:app|version", R"("1.6.0")"},
      {"plugin:app|shell_version", R"("1.6.0")"},
      {"plugin:app|identifier", R"("pl.brivolta.provider.desktop")"},
      {"plugin:app|supports_multiple_windows", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = call(c.name);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->json, c.json);
    // Granted to window "main" only, like every shell command.
    a = call(c.name, "{}", "other");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->json, "\"Command " + std::string(c.name) + " not allowed by ACL\"");
  }
  // This test binary is no package's file and no AppImage: the answer is
  // null, or "appimage" when the tests themselves run inside one.
  auto a = call("plugin:app|bundle_type");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ok);
  // Only an absolute APPIMAGE value counts, matching the BundleType cases, so an unset, empty or
  // relative variable expects null.
  EXPECT_EQ(a->json, std::getenv("APPIMAGE") && *std::getenv("APPIMAGE") == '/' ? R"("appimage")" : "null");
  // App events are not app information.
  EXPECT_EQ(call("plugin:app|register_listener")->json, R"("Command plugin:app|register_listener not supported")");
}

// Checks the compiled-in constant field by field, including the version text split into major 1,
// minor 6 and patch 0.
TEST(PackageInfo, HoldsTheProgramsIdentityAndPackage) {
  constexpr app::PackageInfo info = app::kPackageInfo;
  EXPECT_EQ(info.name, "Morvalisto-Dostawca");
  EXPECT_EQ(info.version, "1.6.0");
  EXPECT_EQ(info.parsed_version.major, 1u);
  EXPECT_EQ(info.parsed_version.minor, 6u);
  EXPECT_EQ(info.parsed_version.patch, 0u);
  EXPECT_EQ(info.authors, "brivolta");
  EXPECT_EQ(info.description, "brivolta! desktop \u2014 powiadomienia i wyceny dla dostawc\u00f3w");
  EXPECT_EQ(info.package_name, "brivolta-provider-desktop");
  EXPECT_EQ(info.identifier, "pl.brivolta.provider.desktop");
  // One version for the whole program: the user agent and the reports agree.
  EXPECT_EQ(info.version, BRV_VERSION);
}

// Builds a fake install tree in a folder named by the process id, with a placeholder executable in
// usr/bin. write_list writes a package file list with one path per line, and TearDown removes the
// whole tree.
class BundleType : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("brv-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "usr/bin");
    exe = dir / "usr/bin/brivolta-provider";
    std::ofstream(exe) << "x";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write_list(const std::vector<std::string>& lines) {
    std::ofstream out(dir / "pkg.list");
    for (const auto& l : lines) out << l << "\n";
  }
  std::filesystem::path dir;
  std::filesystem::path exe;
};

// bundle_type_json takes the APPIMAGE value, the executable path and the list path. An absolute
// APPIMAGE wins even when the list names the executable, and a relative one is ignored. "deb" is
// answered only when some line names the executable itself.
TEST_F(BundleType, FromTheWayTheProgramWasInstalled) {
  const std::string listed = exe.string();
  struct Case {
    const char* name;
    const char* appimage;
    std::vector<std::string> list;  // empty: no list file
    std::string json;
  };
  const Case cases[] = {
      {"AppImage wins over a package", "/home/u/brv.AppImage", {listed}, R"("appimage")"},
      {"relative APPIMAGE is ignored", "brv.AppImage", {}, "null"},
      {"executable listed by the package", nullptr, {"/.", (dir / "usr").string(), listed}, R"("deb")"},
      // A folder of the package or a file of the same name elsewhere is not the executable.
      {"only the folder is listed", nullptr, {(dir / "usr/bin").string()}, "null"},
      {"another file of the same name", nullptr, {"/usr/bin/brivolta-provider-nowhere"}, "null"},
      {"no package file list", nullptr, {}, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so an empty list in the table really means no list file.
    std::filesystem::remove(dir / "pkg.list");
    if (!c.list.empty()) write_list(c.list);
    EXPECT_EQ(shell::bundle_type_json(c.appimage, exe, dir / "pkg.list"), c.json);
  }
  // A path to the executable through a symbolic link is the same file.
  std::filesystem::create_directory_symlink(dir / "usr", dir / "link");
  write_list({(dir / "link/bin/brivolta-provider").string()});
  EXPECT_EQ(shell::bundle_type_json(nullptr, exe, dir / "pkg.list"), R"("deb")");
  // An empty executable path matches no listed line and answers null.
  EXPECT_EQ(shell::bundle_type_json(nullptr, {}, dir / "pkg.list"), "null");
}

}  // namespace
