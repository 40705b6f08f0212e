// The native shell: window "main" hosting the page in a WebKit web view, the
// embedded files served under our own URI scheme, the page bridge (calls in,
// answers and events out) and the window and URL services the core uses.
//
// Every toolkit call happens on the main thread. The app:: service methods
// may be called from any thread; they post their work to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ports/app_handle.h"
#include "shell/bridge_protocol.h"
#include "shell/plugins.h"

typedef struct _GtkWindow GtkWindow;

namespace shell {

// One served file: decompressed bytes, content type (sent as Content-Type),
// and the policy header for page documents (empty: no header).
// The edge lengths of the icon list, in pixels.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

struct PageFile {
  std::string body;
  std::string mime;
  std::string csp;
};
using PageFiles = std::function<std::optional<PageFile>(std::string_view path)>;

// The program's own commands: returns false for a name it does not know (the
// shell then answers "Command {} not found"); otherwise answers through
// `respond` exactly once, from any thread.
using OwnCommands = std::function<bool(const std::string& name, const std::string& args_json, Respond respond)>;

struct ShellOptions {
  bool automation = false;  // allow WebDriver to drive window "main"
  PageFiles files;
  std::string initial_title;
};

class Shell final : public app::EventSink, public app::MainWindow, public app::UrlOpener {
 public:
  explicit Shell(ShellOptions options);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Main thread. Install before the window is created.
  void set_own_commands(OwnCommands handler);
  void set_plugin_services(PluginServices services);

  // Main thread: creates window "main" (visible, focused; its X11 role is
  // its label, "main") and starts loading the page.
  void create_window();
  bool has_window() const;
  GtkWindow* gtk_window() const;
  // Main thread: whether window "main" is shown; nullopt without a window.
  std::optional<bool> is_visible() const;

  // Main thread: the icon of window "main" and the default icon of the
  // program's other windows, as one image scaled to kIconSizes (window
  // systems drop icons that are too large); ignored when it does not decode.
  void set_icon_png(std::string_view png);
  // Main thread: runs on every close request of window "main", after the
  // close itself was prevented. The window is never destroyed.
  void set_close_handler(std::function<void()> handler);

  // app::EventSink
  void emit(std::string_view event, std::string payload_json) override;
  // app::MainWindow
  void show() override;
  void focus() override;
  void hide() override;
  void set_title(std::string title) override;
  // app::UrlOpener
  void open(std::string url, std::function<void(Status)> done) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Leaves the event loop; the process then ends with `code`. Any thread.
void request_exit(int code);
// The code passed to request_exit (0 when the loop ended otherwise).
int requested_exit_code();

}  // namespace shell
