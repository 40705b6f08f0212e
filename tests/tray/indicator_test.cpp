// The real indicator tray; the parts that need a display skip without one.
#include "tray/indicator.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "build_config.h"

namespace {

namespace fs = std::filesystem;

// decodes must accept both compiled-in tray images and reject a short byte fragment and an empty
// span. A freshly made platform reports that no tray exists yet.
TEST(IndicatorImages, CompiledInImagesDecodeAndGarbageDoesNot) {
  auto platform = tray::make_indicator_platform();
  EXPECT_TRUE(platform->decodes(tray::tray_icon_64()));
  EXPECT_TRUE(platform->decodes(tray::tray_icon_32()));
  const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
  EXPECT_FALSE(platform->decodes(garbage));
  EXPECT_FALSE(platform->decodes({}));
  EXPECT_FALSE(platform->exists());
}

// Stands in for both the event sink and the main window, logging each call as text. The test can
// then check that the tray only set the window title.
struct Recorder : app::EventSink, app::MainWindow {
  std::vector<std::string> log;
  void emit(std::string_view event, std::string payload) override { log.push_back(std::string(event) + " " + payload); }
  void show() override { log.push_back("show"); }
  void focus() override { log.push_back("focus"); }
  void hide() override { log.push_back("hide"); }
  void set_title(std::string title) override { log.push_back("title " + title); }
};

TEST(IndicatorTray, BuildsUnderADisplayWithItsImageInAPrivateFolder) {
  // GTK cannot start without a display, so the test is skipped. Otherwise XDG_RUNTIME_DIR points
  // at a fresh folder so the tray writes its image there.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  std::string tmpl = (fs::temp_directory_path() / "tray-runtime-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path runtime = tmpl;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  Recorder rec;
  int quits = 0;
  auto r = tray::setup_tray(rec, rec, [&] { ++quits; }, {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->platform->exists());
  EXPECT_EQ(r->tray->tooltip(), "Morvalisto! Dostawca");

  // The image folder is named by the app id inside the runtime folder. lstat confirms it is a real
  // directory, not a link, with mode 0700.
  const fs::path dir = runtime / BRV_APP_ID;
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The written image must equal tray_icon_64 byte for byte.
  std::ifstream in(dir / "tray-icon-0.png", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto png = tray::tray_icon_64();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), png.begin(), png.end()));

  // From another thread the change waits for the main loop.
  std::thread([&] { r->tray->set_alert(); }).join();
  EXPECT_EQ(r->tray->tooltip(), "Morvalisto! Dostawca");
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(r->tray->tooltip(), "Morvalisto! Dostawca — nowe zgłoszenia");

  // After the loop runs, set_online_icon and refresh_locale are expected to bring back the plain
  // tooltip.
  r->tray->set_online_icon(true);
  r->tray->refresh_locale();
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(r->tray->tooltip(), "Morvalisto! Dostawca");
  // The quit menu entry calls the quit callback exactly once.
  r->tray->on_menu("quit");
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(rec.log, std::vector<std::string>{"title Morvalisto! Dostawca"});
  fs::remove_all(runtime);
}

}  // namespace

namespace {

// Each test gets its own mkdtemp root standing in for the runtime folder. made_ collects the
// fallback folders that private_folder creates elsewhere, so TearDown removes them too.
class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tray-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    for (const auto& p : made_) fs::remove_all(p);
    fs::remove_all(root_);
  }
  // lstat reports a link's own mode rather than its target's.
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  // A fresh temporary folder, not inside the runtime folder.
  void expect_fallback(const std::optional<std::string>& got) {
    // Recorded for removal before the checks below, so TearDown cleans it up even when one of them
    // fails.
    ASSERT_TRUE(got.has_value());
    made_.push_back(*got);
    EXPECT_FALSE(got->starts_with(root_.string()));
    EXPECT_TRUE(fs::path(*got).filename().string().starts_with("brv-tray-"));
    EXPECT_EQ(mode(*got), 0700u);
  }
  fs::path root_;
  std::vector<fs::path> made_;
};

// An existing folder with wider access is reused and tightened back to 0700.
TEST_F(PrivateFolder, MadeInTheRuntimeFolderWithOwnerOnlyAccess) {
  const fs::path expected = root_ / BRV_APP_ID;
  EXPECT_EQ(tray::private_folder(root_.c_str()), expected.string());
  EXPECT_EQ(mode(expected), 0700u);
  fs::permissions(expected,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read | fs::perms::group_exec |
                      fs::perms::others_exec);
  EXPECT_EQ(tray::private_folder(root_.c_str()), expected.string()) << "an existing folder is reused";
  EXPECT_EQ(mode(expected), 0700u) << "and closed to others";
}

// A link to a directory, a plain file with the folder's name, a null runtime path and a relative
// one each make private_folder fall back to a fresh temporary folder.
TEST_F(PrivateFolder, AnythingButAnOwnDirectoryFallsBackToAFreshTemporaryFolder) {
  const fs::path target = root_ / "elsewhere";
  fs::create_directories(target);
  fs::create_directory_symlink(target, root_ / BRV_APP_ID);
  expect_fallback(tray::private_folder(root_.c_str()));

  const fs::path other = root_ / "other";
  fs::create_directories(other);
  std::ofstream(other / BRV_APP_ID) << "a file";
  expect_fallback(tray::private_folder(other.c_str()));

  expect_fallback(tray::private_folder(nullptr));
  expect_fallback(tray::private_folder("relative/run"));
}

}  // namespace
