// The tray icon "main": its menu, tooltip and handlers. The logic here is
// GUI-free; the desktop's tray is reached through TrayPlatform.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "ports/app_handle.h"

namespace tray {

enum class EntryKind : std::uint8_t { Item, Check, Separator };

struct MenuEntry {
  std::string id;  // empty for separators
  EntryKind kind = EntryKind::Item;
  std::string label;
  bool checked = false;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// Menu ids.
inline constexpr std::string_view kShow = "show";
inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kLogout = "logout";
inline constexpr std::string_view kQuit = "quit";

// The seven entries, labels in the current language; "online" unchecked.
std::vector<MenuEntry> build_menu();

using Png = std::span<const std::uint8_t>;
using MenuHandler = std::function<void(std::string_view id)>;

// The desktop's tray icon "main". Called on the main thread only.
class TrayPlatform {
 public:
  virtual ~TrayPlatform() = default;
  // True when `png` decodes as an image.
  virtual bool decodes(Png png) = 0;
  // Creates the tray icon with its menu, tooltip and image; menu choices go
  // to `on_menu` (on the main thread).
  virtual Status create(const std::vector<MenuEntry>& menu, std::string_view tooltip, Png image,
                        MenuHandler on_menu) = 0;
  virtual bool exists() const = 0;
  // Builds a new menu and attaches it; on failure the old one stays.
  virtual Status set_menu(const std::vector<MenuEntry>& menu) = 0;
  virtual Status set_tooltip(std::string_view tooltip) = 0;
  virtual Status set_image(Png image) = 0;
};

enum class MouseButton : std::uint8_t { Left, Middle, Right };
enum class ClickKind : std::uint8_t { Press, Release, DoubleClick, Enter, Move, Leave };
struct IconEvent {
  ClickKind kind;
  MouseButton button;
};

// The images the tray may show, best first.
struct TrayImages {
  Png icon64;       // the tray's image in every state
  Png icon32;       // when the 64×64 image does not decode
  Png window_icon;  // the window's default icon, last resort (may be empty)
};

struct TrayDeps {
  TrayPlatform& platform;
  app::MainWindow& window;
  app::EventSink& events;
  // Leaves the event loop; the process then ends with status 0.
  std::function<void()> quit;
  // Runs a task on the main thread without waiting (null: run it at once).
  std::function<void(std::function<void()>)> post;
  // Whether window "main" is visible; nullopt when that cannot be read.
  std::function<std::optional<bool>()> window_visible;
};

class Tray final : public app::TrayIcon {
 public:
  Tray(TrayDeps deps, TrayImages images);

  // Builds the menu and the icon with the plain tooltip. Its error ends
  // start-up; "fallback icon" when no image decodes.
  Status setup();

  // app::TrayIcon, callable from any thread: carried out on the main thread.
  void refresh_locale() override;
  void set_online_icon(bool online) override;
  void set_alert() override;

  // Handlers, on the main thread.
  void on_menu(std::string_view id);
  void on_icon_event(IconEvent event);

  // The tooltip last set (indicator trays do not show it).
  std::string tooltip() const;

 private:
  void run(std::function<void()> task);
  void set_tooltip(std::string text);

  TrayDeps deps_;
  TrayImages images_;
  mutable std::mutex mutex_;
  std::string tooltip_;
};

// The tray operations as callers holding the application handle name them.
inline void refresh_locale(const app::AppHandle& app) { app.tray.refresh_locale(); }
inline void set_online_icon(const app::AppHandle& app, bool online) { app.tray.set_online_icon(online); }
inline void set_alert(const app::AppHandle& app) { app.tray.set_alert(); }

}  // namespace tray
