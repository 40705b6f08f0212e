#include "app/startup.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/default_window_icon.h"
#include "assets/assets.h"
#include "auth/session.h"
#include "commands/auth_commands.h"
#include "commands/core_commands.h"
#include "commands/history_commands.h"
#include "commands/places_commands.h"
#include "commands/dispatcher.h"
#include "commands/workflow_commands.h"
#include "build_config.h"
#include "config/settings_file.h"
#include "config/state.h"
#include "config/ws_controller.h"
#include "glib/main_thread.h"
#include "i18n/lang.h"
#include "ports/app_handle.h"
#include "desktop/autostart.h"
#include "desktop/dotenv.h"
#include "runtime/runtime.h"
#include "net/client.h"
#include "notify/dbus_notifier.h"
#include "notify/notify.h"
#include "shell/folder_picker.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "tray/indicator.h"
#include "ws/feed.h"
#include "ws/online_commands.h"

namespace startup {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kFatal = 101;

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached tasks may still run on the worker pool: ending here, without
  // static destructors, is how the process ends them.
  _exit(code);
}

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  end_process(kFatal);
}

// ---------------------------------------------------------------------------
// The application context: the program's fixed description of itself.

struct AppContext {
  std::string initial_title;  // window "main" until the setup step
  shell::PageFiles files;
  const unsigned char* default_window_icon_rgba = app::kDefaultWindowIconRgba;
};

// Main thread, before any window exists.
void set_default_window_icon(const AppContext& ctx) {
  constexpr int side = app::kDefaultWindowIconSide;
  g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_data(
      ctx.default_window_icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4, nullptr, nullptr);
  gtk_window_set_default_icon(icon);
}

std::optional<shell::PageFile> serve_embedded(std::string_view path) {
  std::optional<assets::Asset> a = assets::find(path);
  if (!a) return std::nullopt;
  shell::PageFile f;
  f.body = std::move(a->bytes);
  f.mime = std::string(a->mime);
  if (a->is_html) f.csp = assets::content_security_policy();
  return f;
}

AppContext build_context() {
  std::optional<assets::Asset> index = assets::find("/index.html");
  if (!index || !index->is_html) throw std::runtime_error("the embedded page document is missing");
  (void)assets::content_security_policy();
  return AppContext{"Morvalisto! Dostawca", &serve_embedded};
}

// Builds the context on a thread with an 8 MiB stack; the caller waits.
AppContext build_context_on_own_thread() {
  struct Job {
    std::optional<AppContext> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread,
      &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->result = build_context();
        } catch (...) {
          j->result.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the generated application context panicked during creation");
  return std::move(*job.result);
}

// ---------------------------------------------------------------------------
// Background pieces, each with one call site in the setup step.

// Session restore: renews a stored session in the background (and plugs the
// token renewal into the marketplace client's 401 handling).
void start_session_restore(const app::AppHandle& handle, const config::SharedState& state) {
  auth::start_session_restore(app::Runtime::global(), handle, state);
}

// The live feed: socket loop and fallback poll, for the life of the process.
void start_live_feed(const app::AppHandle& handle, const config::SharedState& state, app::WatchReceiver<bool> rx) {
  ws::spawn_ws_loop(app::Runtime::global(), handle, state, std::move(rx));
}

// The application handle's tray: forwards to tray "main" once the setup step
// has built it. No command runs before that, so nothing is lost.
class TrayRelay final : public app::TrayIcon {
 public:
  void attach(app::TrayIcon* tray) { tray_.store(tray, std::memory_order_release); }
  void refresh_locale() override {
    if (app::TrayIcon* t = tray_.load(std::memory_order_acquire)) t->refresh_locale();
  }
  void set_online_icon(bool online) override {
    if (app::TrayIcon* t = tray_.load(std::memory_order_acquire)) t->set_online_icon(online);
  }
  void set_alert() override {
    if (app::TrayIcon* t = tray_.load(std::memory_order_acquire)) t->set_alert();
  }

 private:
  std::atomic<app::TrayIcon*> tray_{nullptr};
};

// ---------------------------------------------------------------------------

// Everything the running program holds; created once, never destroyed.
struct Program {
  explicit Program(const AppContext& ctx, bool automation)
      : shell(shell::ShellOptions{automation, ctx.files, ctx.initial_title}),
        handle{shell, shell, tray, notifier, shell},
        dispatcher(app::Runtime::global(), handle) {}

  shell::Shell shell;
  notify::DbusNotifier notifier;
  TrayRelay tray;
  app::AppHandle handle;
  commands::Dispatcher dispatcher;
  config::SharedWs ws;
  std::optional<app::WatchReceiver<bool>> feed_rx;
  config::SharedState state;
  // The window icon's PNG (also the tray's last-resort image) and tray
  // "main": both live as long as the process.
  std::string app_icon_png;
  std::optional<tray::TraySetup> tray_main;
  std::once_flag running_in_tray_notice;
};

void install_plugin_services(Program& p) {
  shell::PluginServices services;
  services.pick_folder = [&p](std::string title, std::function<void(std::optional<std::string>)> done) {
    shell::pick_folder(p.shell.gtk_window(), title, std::move(done));
  };
  services.autostart_is_enabled = []() -> Result<bool> {
    Result<Autostart> a = Autostart::for_current_user();
    if (!a) return a.error();
    return a->is_enabled();
  };
  services.autostart_enable = []() -> Status {
    Result<Autostart> a = Autostart::for_current_user();
    if (!a) return a.error();
    return a->enable();
  };
  services.autostart_disable = []() -> Status {
    Result<Autostart> a = Autostart::for_current_user();
    if (!a) return a.error();
    return a->disable();
  };
  p.shell.set_plugin_services(std::move(services));
}

// The setup step, on the main thread, in the loop turn that created window
// "main". An error ends the process.
Status setup(Program& p) {
  const std::string dir = data_dir_for(g_get_user_data_dir(), BRV_APP_ID);
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);

  Result<std::shared_ptr<net::HttpClient>> client = net::make_http_client(app::Runtime::global().executor());
  if (!client) fatal("http client: " + client.error().display());
  p.state = std::make_shared<config::AppState>(dir, std::move(*client));

  config::load_persisted_settings(*p.state);

  if (std::optional<assets::Asset> icon = assets::find("/brand/app_icon.png");
      icon && icon->path == "/brand/app_icon.png") {
    p.app_icon_png = std::move(icon->bytes);
  }

  // Tray "main" with its menu, in the language just loaded. Quitting from it
  // is the program's normal end.
  const tray::Png window_icon(reinterpret_cast<const std::uint8_t*>(p.app_icon_png.data()), p.app_icon_png.size());
  Result<tray::TraySetup> built = tray::setup_tray(
      p.shell,
      p.shell,
      [] { shell::request_exit(0); },
      window_icon,
      [](std::function<void()> task) { glib::post_main(std::move(task)); },
      [&p]() -> std::optional<bool> { return p.shell.is_visible(); });
  if (!built) return built.take_error();
  p.tray_main.emplace(std::move(*built));
  p.tray.attach(p.tray_main->tray.get());

  if (p.shell.has_window()) {
    p.shell.set_icon_png(p.app_icon_png);
    p.shell.set_title(std::string(i18n::app_title()));
  }

  start_session_restore(p.handle, p.state);
  start_live_feed(p.handle, p.state, std::move(*p.feed_rx));
  p.feed_rx.reset();

  // From here every command finds the state and the switch.
  p.dispatcher.manage(p.state);
  p.dispatcher.manage(p.ws);

  if (p.shell.has_window()) {
    p.shell.set_close_handler([&p] {
      p.handle.window.hide();
      std::call_once(p.running_in_tray_notice, [&p] { notify::show_running_in_tray(p.handle); });
    });
  }
  return error::ok_status();
}

}  // namespace

LaunchOptions read_launch_options(const std::vector<std::string>& args) {
  LaunchOptions o;
  for (const std::string& a : args) {
    if (a == "--automation") o.automation = true;
  }
  return o;
}

std::string data_dir_for(const char* user_data_dir, const std::string& app_id) {
  if (user_data_dir == nullptr || *user_data_dir == '\0') return ".";
  return (std::filesystem::path(user_data_dir) / app_id).string();
}

int run(const LaunchOptions& options) {
  load_dotenv();
  auto [ws, feed_rx] = config::make_live_feed_switch();

  AppContext context = build_context_on_own_thread();

  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    fatal(std::string("error while running the application: cannot open display: ") + (display ? display : ""));
  }

  set_default_window_icon(context);
  auto* program = new Program(context, options.automation);
  program->ws = ws;
  program->feed_rx.emplace(std::move(feed_rx));
  install_plugin_services(*program);
  for (auto* register_commands : {&commands::register_core_commands,
                                  &commands::register_auth_commands,
                                  &commands::register_workflow_commands,
                                  &ws::register_online_commands,
                                  &commands::register_place_commands,
                                  &commands::register_history_commands}) {
    if (Status s = register_commands(program->dispatcher); !s) {
      fatal("error while running the application: " + s.error().display());
    }
  }
  program->shell.set_own_commands([program](const std::string& name, const std::string& args, shell::Respond respond) {
    return program->dispatcher.dispatch(name, args, std::move(respond));
  });

  // A second start hands over to the running instance and ends here, before
  // any window, tray or state of its own exists.
  const shell::InstanceRole role = shell::claim_single_instance([program] {
    program->shell.show();
    program->shell.focus();
  });
  if (role == shell::InstanceRole::Secondary) {
    shell::hand_over_to_primary();
    end_process(0);
  }

  // First turn of the loop: window "main", then the setup step, with nothing
  // handled in between.
  glib::post_main(
      [program] {
        program->shell.create_window();
        Status s = setup(*program);
        if (!s) fatal("error while running the application: " + s.error().display());
      },
      G_PRIORITY_HIGH);

  gtk_main();
  end_process(shell::requested_exit_code());
}

}  // namespace startup
