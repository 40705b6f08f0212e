/*
 * Puts the tray on the desktop through an AppIndicator library opened with dlopen, so a missing
 * library shows up as an error from create() rather than at link time. IndicatorPlatform loads the
 * library's functions in create(), writes each distinct tray image as a PNG file in a per-user
 * folder and hands the indicator that file's path, and builds GTK menus whose items report their
 * id through the MenuHandler. setup_tray wires this platform to a Tray, which decides what to show
 * and keeps a reference to the platform.
 */
#include "tray/indicator.h"

#include <dlfcn.h>
#include <errno.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "build_config.h"
#include "glib/main_thread.h"
#include "glib/ptr.h"
#include "i18n/lang.h"

namespace tray {

extern const unsigned char kTrayIcon64[];
extern const std::size_t kTrayIcon64_size;
extern const unsigned char kTrayIcon32[];
extern const std::size_t kTrayIcon32_size;

Png tray_icon_64() { return {kTrayIcon64, kTrayIcon64_size}; }
Png tray_icon_32() { return {kTrayIcon32, kTrayIcon32_size}; }

std::optional<std::string> private_folder(const char* runtime_dir) {
  // Only an absolute runtime directory is used; a null, empty or relative value falls through to
  // the temporary folder.
  if (runtime_dir != nullptr && runtime_dir[0] == '/') {
    std::string d = std::string(runtime_dir) + "/" + BRV_APP_ID;
    // EEXIST lets a folder left by an earlier run be reused, but only once the checks below pass.
    if (::mkdir(d.c_str(), 0700) == 0 || errno == EEXIST) {
      struct stat st {};
      // lstat rather than stat, so a symlink at that name fails S_ISDIR and is not followed; the
      // folder must also belong to this user, and any group or other permission bits are removed
      // with chmod.
      if (::lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
          ((st.st_mode & 077) == 0 || ::chmod(d.c_str(), 0700) == 0)) {
        return d;
      }
    }
  }
  // g_dir_make_tmp creates a new folder with a random suffix in the temporary directory, mode
  // 0700; null means it could not be made.
  glib::String tmp{g_dir_make_tmp("brv-tray-XXXXXX", nullptr)};
  if (!tmp) return std::nullopt;
  return std::string(tmp.get());
}

namespace {

// The few AppIndicator functions the tray uses; the indicator is a GObject.
struct IndicatorApi {
  using New = GObject* (*)(const gchar* id, const gchar* icon_name, int category);
  using SetStatus = void (*)(GObject*, int status);
  using SetMenu = void (*)(GObject*, GtkMenu*);
  using SetIconFull = void (*)(GObject*, const gchar* icon_name, const gchar* icon_desc);
  using SetTitle = void (*)(GObject*, const gchar* title);
  // The library's enum values, passed as plain ints because its header is not included.
  static constexpr int kCategoryApplicationStatus = 0;
  static constexpr int kStatusActive = 1;

  New make = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetIconFull set_icon_full = nullptr;
  SetTitle set_title = nullptr;

  static std::optional<IndicatorApi> load() {
    // The first library that opens and exports all five functions wins; one missing any symbol is
    // closed and the next is tried, while the winning handle stays open so the pointers remain
    // valid.
    for (const char* name : kIndicatorLibraries) {
      void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (h == nullptr) continue;
      IndicatorApi api;
      api.make = reinterpret_cast<New>(::dlsym(h, "app_indicator_new"));
      api.set_status = reinterpret_cast<SetStatus>(::dlsym(h, "app_indicator_set_status"));
      api.set_menu = reinterpret_cast<SetMenu>(::dlsym(h, "app_indicator_set_menu"));
      api.set_icon_full = reinterpret_cast<SetIconFull>(::dlsym(h, "app_indicator_set_icon_full"));
      api.set_title = reinterpret_cast<SetTitle>(::dlsym(h, "app_indicator_set_title"));
      if (api.make && api.set_status && api.set_menu && api.set_icon_full && api.set_title) return api;
      ::dlclose(h);
    }
    return std::nullopt;
  }
};

// The folder for the icon files, made once per process.
std::optional<std::string> private_icon_dir() {
  // Cached for the process; a failed attempt leaves it empty, so the next call tries again.
  static std::optional<std::string> dir;
  if (!dir) dir = private_folder(std::getenv("XDG_RUNTIME_DIR"));
  return dir;
}

class IndicatorPlatform final : public TrayPlatform {
 public:
  bool decodes(Png png) override {
    if (png.empty()) return false;
    glib::Object<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", nullptr)};
    if (!loader) return false;
    // Close finishes decoding, so data that write accepted can still fail here; both calls must
    // succeed and yield a pixbuf.
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    return written && closed && gdk_pixbuf_loader_get_pixbuf(loader.get()) != nullptr;
  }

  Status create(const std::vector<MenuEntry>& menu, std::string_view /*tooltip: shown by no indicator*/, Png image,
                MenuHandler on_menu) override {
    // Only one icon per platform: a second create() is refused.
    if (indicator_ != nullptr) return AppError::msg("tray icon \"main\" already exists");
    api_ = IndicatorApi::load();
    if (!api_) return AppError::msg("no tray indicator library could be loaded");
    // The file is written before the indicator exists because the indicator is created with that
    // file's path as its icon name.
    auto path = icon_file(image);
    if (!path) return AppError::msg("tray icon: cannot write the image file");
    handler_ = std::move(on_menu);
    glib::Object<GtkWidget> m = make_menu(menu);
    indicator_.reset(api_->make(BRV_APP_ID, path->c_str(), IndicatorApi::kCategoryApplicationStatus));
    if (!indicator_) return AppError::msg("tray icon: the indicator could not be created");
    api_->set_status(indicator_.get(), IndicatorApi::kStatusActive);
    api_->set_menu(indicator_.get(), GTK_MENU(m.get()));
    // The title names the application; the tooltip's changing texts are
    // kept by the tray (indicators show no tooltip).
    api_->set_title(indicator_.get(), std::string(kTrayTitle).c_str());
    return error::ok_status();
  }

  bool exists() const override { return indicator_ != nullptr; }

  Status set_menu(const std::vector<MenuEntry>& menu) override {
    if (!indicator_) return AppError::msg("no tray icon");
    glib::Object<GtkWidget> m = make_menu(menu);
    api_->set_menu(indicator_.get(), GTK_MENU(m.get()));
    return error::ok_status();
  }

  Status set_tooltip(std::string_view) override {
    if (!indicator_) return AppError::msg("no tray icon");
    // Indicators have no tooltip: the text is kept by the tray alone.
    return error::ok_status();
  }

  Status set_image(Png image) override {
    if (!indicator_) return AppError::msg("no tray icon");
    auto path = icon_file(image);
    if (!path) return AppError::msg("tray icon: cannot write the image file");
    const std::string desc(i18n::app_title());
    // The description sent with the new image is the application title in the current language.
    api_->set_icon_full(indicator_.get(), path->c_str(), desc.c_str());
    return error::ok_status();
  }

 private:
  // What a menu item's "activate" handler holds: the platform outlives
  // every menu it builds (it is kept for the whole process).
  struct Activation {
    IndicatorPlatform* platform;
    std::string id;
  };

  static void on_activate(GtkMenuItem*, gpointer data) {
    // Each item carries its own Activation, so the id reported is the one the item was built with;
    // handler_ is read at click time, so an unset handler makes the click a no-op.
    const Activation& a = glib::UserData<Activation>::get(data);
    if (a.platform->handler_) a.platform->handler_(a.id);
  }

  // The menu, owned by the caller (the indicator takes its own reference).
  glib::Object<GtkWidget> make_menu(const std::vector<MenuEntry>& entries) {
    // sink takes over the floating reference, so the menu is freed when its last holder drops it.
    glib::Object<GtkWidget> menu = glib::sink(gtk_menu_new());
    for (const auto& e : entries) {
      GtkWidget* item = nullptr;
      switch (e.kind) {
        case EntryKind::Separator:
          item = gtk_separator_menu_item_new();
          break;
        case EntryKind::Check:
          item = gtk_check_menu_item_new_with_label(e.label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
          break;
        case EntryKind::Item:
          item = gtk_menu_item_new_with_label(e.label.c_str());
          break;
      }
      // Separators get no handler, so on_menu never sees their empty id.
      if (e.kind != EntryKind::Separator) {
        glib::connect(item, "activate", G_CALLBACK(&IndicatorPlatform::on_activate), Activation{this, e.id});
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
    }
    // GTK widgets start hidden; without show_all the menu would open with no visible items.
    gtk_widget_show_all(menu.get());
    return menu;
  }

  // The image as a file in the private folder; one file per distinct image.
  std::optional<std::string> icon_file(Png image) {
    for (const auto& [bytes, path] : files_) {
      // The whole byte content is compared, so equal images in different buffers share one file.
      if (bytes.size() == image.size() && std::equal(bytes.begin(), bytes.end(), image.begin())) return path;
    }
    auto dir = private_icon_dir();
    if (!dir) return std::nullopt;
    // Names come from the number of files so far and never repeat: the first image becomes
    // tray-icon-0.png, a second different one tray-icon-1.png, and showing the first again returns
    // tray-icon-0.png without writing.
    std::string path = *dir + "/tray-icon-" + std::to_string(files_.size()) + ".png";
    if (!g_file_set_contents(
            path.c_str(), reinterpret_cast<const gchar*>(image.data()), static_cast<gssize>(image.size()), nullptr)) {
      return std::nullopt;
    }
    // A copy of the bytes is kept because the span points at memory the caller owns.
    files_.emplace_back(std::vector<std::uint8_t>(image.begin(), image.end()), path);
    return path;
  }

  std::optional<IndicatorApi> api_;
  glib::Object<GObject> indicator_;
  MenuHandler handler_;
  // Each written image's bytes paired with its file path, in the order written.
  std::vector<std::pair<std::vector<std::uint8_t>, std::string>> files_;
};

}  // namespace

std::unique_ptr<TrayPlatform> make_indicator_platform() { return std::make_unique<IndicatorPlatform>(); }

Result<TraySetup> setup_tray(app::MainWindow& window, app::EventSink& events, std::function<void()> quit,
                             Png window_icon, std::function<void(std::function<void()>)> post,
                             std::function<std::optional<bool>()> window_visible) {
  TraySetup s;
  s.platform = make_indicator_platform();
  // Without a posting function, tasks go through glib::run_main so they run on the main thread.
  if (!post) post = [](std::function<void()> task) { glib::run_main(std::move(task)); };
  // TrayDeps holds the platform by reference; TraySetup declares platform before tray, so the tray
  // is destroyed first.
  TrayDeps deps{*s.platform, window, events, std::move(quit), std::move(post), std::move(window_visible)};
  s.tray = std::make_unique<Tray>(std::move(deps), TrayImages{tray_icon_64(), tray_icon_32(), window_icon});
  // On failure s is destroyed here and only the error is returned.
  if (auto st = s.tray->setup(); !st) return st.take_error();
  return s;
}

}  // namespace tray
