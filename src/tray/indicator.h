// The tray on the desktop: an Ayatana (or older) AppIndicator loaded at run
// time, with a GTK menu. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "tray/tray.h"

namespace tray {

// The libraries tried, in this order.
inline constexpr const char* kIndicatorLibraries[] = {
    "libayatana-appindicator3.so.1",
    "libappindicator3.so.1",
    "libayatana-appindicator3.so",
    "libappindicator3.so",
};

// The indicator's title: the application's name. Hosts that show titles
// show it, and without a tray host the stand-in icon window carries it, so it
// must not be the main window's title either.
inline constexpr std::string_view kTrayTitle = "Morvalisto-Dostawca";

// The compiled-in tray images (64×64 and 32×32 PNG).
Png tray_icon_64();
Png tray_icon_32();

// The indicator platform. The library is loaded when the icon is created;
// create() fails when none of kIndicatorLibraries loads. The image is written
// as a file into a folder only this user can reach ($XDG_RUNTIME_DIR/<app id>,
// else a fresh 0700 temporary folder).
std::unique_ptr<TrayPlatform> make_indicator_platform();

// A folder only this user can reach: <runtime_dir>/<app id> (created 0700;
// an existing one must be a real directory owned by this user, and is made
// 0700), else a fresh 0700 temporary folder. Never a predictable /tmp name.
std::optional<std::string> private_folder(const char* runtime_dir);

struct TraySetup {
  std::unique_ptr<TrayPlatform> platform;
  std::unique_ptr<Tray> tray;  // the app::TrayIcon of the application handle
};

// Builds tray "main" with the compiled-in images (the window's icon as the
// last resort), on the main thread. Its error ends start-up. `post` defaults
// to glib::run_main; `window_visible` to "cannot be read".
Result<TraySetup> setup_tray(app::MainWindow& window, app::EventSink& events, std::function<void()> quit,
                             Png window_icon, std::function<void(std::function<void()>)> post = {},
                             std::function<std::optional<bool>()> window_visible = {});

}  // namespace tray
