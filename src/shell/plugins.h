// The shell's own commands ("plugin:<module>|<command>") as the page calls
// them: the access check, then the handlers for what the page uses (event
// listeners, folder picker, notification permission, start at login) and a
// few cheap read-only answers. Granted names without a handler fail with
// "Command {} not supported". Runs on the main thread; the desktop services
// are injected so the routing is testable without a display.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "shell/listeners.h"

namespace shell {

// Answers one call: ok with the reply's JSON, or a failure whose JSON is a
// string. May be called from any thread, exactly once.
using Respond = std::function<void(bool ok, std::string json)>;

struct PluginServices {
  // Opens a folder chooser titled `title`; `done` gets the chosen path or
  // nullopt when the user cancels.
  std::function<void(std::string title, std::function<void(std::optional<std::string>)> done)> pick_folder;
  std::function<Result<bool>()> autostart_is_enabled;
  std::function<Status()> autostart_enable;
  std::function<Status()> autostart_disable;
};

class PluginRouter {
 public:
  PluginRouter(ListenerRegistry& listeners, PluginServices services)
      : listeners_(listeners), services_(std::move(services)) {}

  // Handles a call whose name begins "plugin:" made by window `window_label`.
  void handle(std::string_view window_label, std::string_view name, std::string_view args_json, Respond respond);

 private:
  ListenerRegistry& listeners_;
  PluginServices services_;
};

// How this copy of the program was installed, as "plugin:app|bundle_type"
// answers it: "appimage" when started from an AppImage (`appimage` is the
// APPIMAGE variable, used only when absolute), "deb" when `exe` is a file
// that the Debian package's file list `dpkg_list` names, else null.
std::string bundle_type_json(const char* appimage, const std::filesystem::path& exe,
                             const std::filesystem::path& dpkg_list);

// "Command {} not supported" as a JSON string.
std::string not_supported_json(std::string_view name);

}  // namespace shell
