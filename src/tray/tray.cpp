/*
 * Keeps the tray's behaviour apart from the desktop: Tray builds the menu, picks an image and
 * creates the icon through TrayPlatform, and turns menu choices and clicks into window, event and
 * quit calls. Updates requested from any thread are wrapped by run() and handed to deps_.post for
 * the main thread, while the tooltip text sits under mutex_ so tooltip() can be read from
 * anywhere.
 */
#include "tray/tray.h"

#include <utility>

#include "i18n/lang.h"

namespace tray {

std::vector<MenuEntry> build_menu() {
  std::vector<MenuEntry> m;
  m.push_back({std::string(kShow), EntryKind::Item, std::string(i18n::menu_show())});
  m.push_back({{}, EntryKind::Separator, {}});
  m.push_back({std::string(kOnline), EntryKind::Check, std::string(i18n::menu_online()), false});
  m.push_back({std::string(kSettings), EntryKind::Item, std::string(i18n::menu_settings())});
  m.push_back({std::string(kLogout), EntryKind::Item, std::string(i18n::menu_logout())});
  m.push_back({{}, EntryKind::Separator, {}});
  m.push_back({std::string(kQuit), EntryKind::Item, std::string(i18n::menu_quit())});
  return m;
}

Tray::Tray(TrayDeps deps, TrayImages images) : deps_(std::move(deps)), images_(images) {}

Status Tray::setup() {
  const auto menu = build_menu();
  Png image;
  // The first image that decodes wins: if the 64×64 one fails and the 32×32 one decodes, the 32×32
  // one is used.
  for (Png candidate : {images_.icon64, images_.icon32, images_.window_icon}) {
    if (!candidate.empty() && deps_.platform.decodes(candidate)) {
      image = candidate;
      break;
    }
  }
  if (image.empty()) return AppError::msg("fallback icon");
  std::string text(i18n::app_title());
  if (auto s = deps_.platform.create(menu, text, image, [this](std::string_view id) { on_menu(id); }); !s) return s;
  // Stored only after create() succeeds, so a failed setup leaves tooltip() empty.
  set_tooltip(std::move(text));
  return error::ok_status();
}

void Tray::run(std::function<void()> task) {
  if (deps_.post) {
    deps_.post(std::move(task));
  } else {
    // Without a posting function the task runs at once on the calling thread.
    task();
  }
}

void Tray::set_tooltip(std::string text) {
  std::lock_guard lock(mutex_);
  tooltip_ = std::move(text);
}

std::string Tray::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

void Tray::refresh_locale() {
  run([this] {
    if (deps_.platform.exists()) {
      (void)deps_.platform.set_menu(build_menu());
      std::string text(i18n::app_title());
      (void)deps_.platform.set_tooltip(text);
      set_tooltip(std::move(text));
    }
    // The window title follows the language even when no tray icon exists.
    deps_.window.set_title(std::string(i18n::app_title()));
  });
}

void Tray::set_online_icon(bool online) {
  // The tooltip text is computed on the calling thread, in the language current at the call.
  run([this, text = i18n::tray_tooltip_online(online)]() mutable {
    if (!deps_.platform.exists()) return;
    (void)deps_.platform.set_tooltip(text);
    set_tooltip(std::move(text));
    if (deps_.platform.decodes(images_.icon64)) (void)deps_.platform.set_image(images_.icon64);
  });
}

void Tray::set_alert() {
  run([this, text = std::string(i18n::tray_tooltip_alert())]() mutable {
    if (!deps_.platform.exists()) return;
    (void)deps_.platform.set_tooltip(text);
    set_tooltip(std::move(text));
  });
}

void Tray::on_menu(std::string_view id) {
  if (id == kShow) {
    deps_.window.show();
    deps_.window.focus();
  } else if (id == kSettings) {
    deps_.window.show();
    deps_.window.focus();
    deps_.events.emit("tray:open_settings", "null");
  } else if (id == kOnline) {
    deps_.events.emit("tray:toggle_online", "null");
  } else if (id == kLogout) {
    deps_.events.emit("tray:logout", "null");
  } else if (id == kQuit) {
    if (deps_.quit) deps_.quit();
  }
}

void Tray::on_icon_event(IconEvent event) {
  if (event.kind != ClickKind::Release || event.button != MouseButton::Left) return;
  const std::optional<bool> visible = deps_.window_visible ? deps_.window_visible() : std::nullopt;
  // An unreadable visibility counts as hidden, so the click shows and focuses the window rather
  // than hiding it.
  if (visible.value_or(false)) {
    deps_.window.hide();
  } else {
    deps_.window.show();
    deps_.window.focus();
  }
}

}  // namespace tray
