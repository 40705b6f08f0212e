/*
 * Checks the desktop autostart entry: quoting the program for the Exec key, choosing the entry
 * path from XDG_CONFIG_HOME or HOME, and enabling, disabling and inspecting the entry through
 * startup::Autostart. Fixture tests work in a fresh directory from mkdtemp, removed in TearDown.
 * Enabling is checked to write the whole entry with mode 0644 and to leave no temporary file,
 * whether it succeeds or fails. Variables are changed directly with setenv and unsetenv.
 */
#include "desktop/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "build_config.h"

namespace {

namespace fs = std::filesystem;

TEST(ExecQuoting, ArgumentsFollowTheDesktopEntryRules) {
  struct Case {
    std::string arg;
    std::string quoted;   // before the value escaping
    std::string in_file;  // after it
  };
  // quote_exec_arg quotes an argument that is empty or holds a space, tab, newline or reserved
  // sign, escaping a quote, backslash, $ and ` with a backslash inside the quotes, and doubles %.
  // exec_line then applies the value escaping, doubling each backslash and writing tab and newline
  // as \t and \n: the argument /a"b quotes to "/a\"b" and is stored as "/a\\"b". Non-ASCII UTF-8
  // stays bare.
  const std::vector<Case> cases = {
      {"/usr/bin/app", "/usr/bin/app", "/usr/bin/app"},
      {"--minimized", "--minimized", "--minimized"},
      {"/opt/My App/app", "\"/opt/My App/app\"", "\"/opt/My App/app\""},
      {"/opt/100%/app", "/opt/100%%/app", "/opt/100%%/app"},
      {"/a\"b", "\"/a\\\"b\"", "\"/a\\\\\"b\""},
      {"/a\\b", "\"/a\\\\b\"", "\"/a\\\\\\\\b\""},
      {"/a$b`c", "\"/a\\$b\\`c\"", "\"/a\\\\$b\\\\`c\""},
      {"/x/~;&|<>*?#()'", "\"/x/~;&|<>*?#()'\"", "\"/x/~;&|<>*?#()'\""},
      {"/a\tb\nc", "\"/a\tb\nc\"", "\"/a\\tb\\nc\""},
      {"/zażółć", "/zażółć", "/zażółć"},
      {"", "\"\"", "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(startup::quote_exec_arg(c.arg), c.quoted);
    EXPECT_EQ(startup::exec_line({c.arg}), c.in_file);
  }
  // A control byte, DEL or a byte that is not valid UTF-8 cannot be written in an entry, so
  // quoting gives no value.
  for (const std::string bad : {"/a\x01", "/a\x7f", "/a\xff"}) EXPECT_FALSE(startup::quote_exec_arg(bad).has_value());
  EXPECT_EQ(startup::exec_line({"/opt/My App/app", "--minimized"}), "\"/opt/My App/app\" --minimized");
}

class AutostartDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "autostart-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer itself, so the edited string becomes the root.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path root_;
};

TEST_F(AutostartDir, EntryPathFollowsXdgConfigHomeThenHome) {
  const std::string file = std::string(BRV_APP_ID) + ".desktop";
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  EXPECT_EQ(startup::autostart_entry_path(), root_ / "cfg" / "autostart" / file);
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  // A relative or empty XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
  EXPECT_EQ(startup::autostart_entry_path(), root_ / ".config" / "autostart" / file);
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(startup::autostart_entry_path(), root_ / ".config" / "autostart" / file);
}

TEST_F(AutostartDir, EnableDisableRoundTrip) {
  const fs::path entry = root_ / "config" / "autostart" / "app.desktop";
  startup::Autostart a(entry, "/opt/My App/bin/app");
  // is_enabled gives the value false when neither the entry nor its folders exist.
  EXPECT_EQ(a.is_enabled().value(), false);
  ASSERT_TRUE(a.disable().ok()) << "disabling an absent entry succeeds";

  // enable creates the missing config/autostart folders.
  ASSERT_TRUE(a.enable().ok());
  EXPECT_EQ(a.is_enabled().value(), true);
  const std::string text = read(entry);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/My App/bin/app\" --minimized\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  ASSERT_TRUE(a.enable().ok()) << "enabling twice rewrites the entry";
  EXPECT_EQ(read(entry), text);
  // A single file in the folder shows that nothing else, such as a temporary file, remains after
  // the rewrite.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  ASSERT_TRUE(a.disable().ok());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(a.is_enabled().value(), false);
}

TEST_F(AutostartDir, EntrySwitchedOffByTheDesktopCountsAsDisabled) {
  const fs::path entry = root_ / "app.desktop";
  startup::Autostart a(entry, "/bin/app");
  // Hidden=true or X-GNOME-Autostart-enabled=false inside the [Desktop Entry] group make an
  // existing file count as disabled.
  for (const char* extra : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=/bin/app --minimized\n" << extra;
    EXPECT_EQ(a.is_enabled().value(), false) << extra;
  }
  std::ofstream(entry) << "[Desktop Entry]\nExec=/bin/app\n[Desktop Action x]\nHidden=true\n";
  EXPECT_EQ(a.is_enabled().value(), true) << "keys of other groups do not count";
  ASSERT_TRUE(a.enable().ok());
  EXPECT_EQ(a.is_enabled().value(), true) << "enabling rewrites a switched-off entry";
}

TEST_F(AutostartDir, FailuresAreReportedAndLeaveNothingBehind) {
  // The folder cannot be created: a file stands where it should be.
  std::ofstream(root_ / "blocker") << "x";
  const Status no_dir = startup::Autostart(root_ / "blocker" / "autostart" / "app.desktop", "/bin/app").enable();
  ASSERT_FALSE(no_dir.ok());
  EXPECT_TRUE(no_dir.error().message().starts_with("autostart: ")) << no_dir.error().message();

  // The final rename fails: a directory stands where the entry goes.
  const fs::path dir = root_ / "autostart";
  fs::create_directories(dir / "app.desktop");
  const startup::Autostart blocked(dir / "app.desktop", "/bin/app");
  EXPECT_FALSE(blocked.enable().ok());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "temporary file removed";
  // A directory at the entry path is not an enabled entry, and disable reports failure on it.
  EXPECT_EQ(blocked.is_enabled().value(), false);
  EXPECT_FALSE(blocked.disable().ok());

  // An executable path that a desktop entry cannot hold.
  const startup::Autostart bad(root_ / "x.desktop", "/bin/a\x01pp");
  EXPECT_FALSE(bad.enable().ok());
  EXPECT_FALSE(fs::exists(root_ / "x.desktop"));

  if (::geteuid() == 0) return;  // permissions do not bind root
  const fs::path ro = root_ / "ro";
  fs::create_directories(ro);
  // The folder can be listed and entered but not written, so enable fails without creating any
  // file.
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(startup::Autostart(ro / "app.desktop", "/bin/app").enable().ok());
  EXPECT_EQ(std::distance(fs::directory_iterator(ro), fs::directory_iterator()), 0);
}

TEST(AutostartProgram, AppImageWinsOverTheExecutable) {
  ::setenv("APPIMAGE", "/home/u/App.AppImage", 1);
  // A set APPIMAGE is returned as the program; without it the running executable's absolute path
  // is used, here the test binary.
  EXPECT_EQ(startup::autostart_program(), "/home/u/App.AppImage");
  ::unsetenv("APPIMAGE");
  const auto self = startup::autostart_program();
  ASSERT_TRUE(self.has_value());
  EXPECT_TRUE(fs::path(*self).is_absolute());
  EXPECT_EQ(fs::path(*self).filename(), "desktop_test");
}

}  // namespace
