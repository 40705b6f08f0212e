/*
 * Builds window "main": a WebKit view whose page is served from the program's own URI scheme.
 * Script messages from that page become calls routed to the plugin router or to the program's own
 * commands, and answers and events return as JavaScript function calls. All state sits in one
 * Impl, which signal handlers receive as user data and which lives for the whole process. A
 * generation counter, bumped on each committed load, drops answers meant for an earlier page, and
 * the same commit clears the listeners. The app:: service methods post their toolkit work to the
 * main thread.
 */
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "build_config.h"
#include "glib/main_thread.h"
#include "glib/ptr.h"
#include "shell/acl.h"
#include "shell/listeners.h"

namespace shell {
namespace {

// request_exit writes this from any thread and it is read after the loop ends, so it is atomic.
std::atomic<int> g_exit_code{0};

// The PNG decoded, or null when it is not one.
glib::Object<GdkPixbuf> decode_png(std::string_view png) {
  // Empty input returns null before any loader is created.
  if (png.empty()) return {};
  glib::Object<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", nullptr)};
  if (!loader) return {};
  // Both steps must succeed. Close fails when the data ended before the image was complete, and it
  // still has to run after a failed write.
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
  if (!written || !closed) return {};
  // The loader keeps ownership of its pixbuf, which goes away with the loader at return, so the
  // result needs a reference of its own.
  return glib::ref(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace

struct Shell::Impl {
  ShellOptions options;
  OwnCommands own_commands;
  ListenerRegistry listeners;
  std::unique_ptr<PluginRouter> plugins;
  std::function<void()> close_handler;

  WebKitWebContext* context = nullptr;  // the default context: never ours to free
  // Window "main" and its view live as long as the process: the window is
  // never destroyed, and it holds the view.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Counts committed page loads; answers for an earlier load are dropped.
  std::uint64_t generation = 0;

  // The call's numbers and text go to the page as the function's arguments
  // (a dictionary, which the web view turns into script values). JSON text
  // holds no NUL byte: writers escape every control character.
  void call_page(const PageCall& call) {
    // Before create_window there is no view, so the call is dropped.
    if (view == nullptr) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    // Each number is passed as a double under its own name; the JSON text goes under the key json.
    for (const auto& [name, value] : call.numbers) {
      g_variant_builder_add(&args, "{sv}", std::string(name).c_str(), g_variant_new_double(value));
    }
    g_variant_builder_add(&args, "{sv}", "json", g_variant_new_string(call.json.c_str()));
    // g_variant_builder_end returns a floating reference; ref_sink turns it into a normal one,
    // which the wrapper releases.
    glib::Variant arguments{g_variant_ref_sink(g_variant_builder_end(&args))};
    const std::string body(call.body);
    // No cancellable and no result callback are passed, so a script that fails on the page is not
    // reported back.
    webkit_web_view_call_async_javascript_function(view,
                                                   body.c_str(),
                                                   static_cast<gssize>(body.size()),
                                                   arguments.get(),
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr);
  }

  Respond respond_for(std::uint32_t id) {
    // The generation is captured when the call arrives, so a reload before the answer makes the
    // answer stale.
    const std::uint64_t gen = generation;
    // The flag is shared by every copy of this Respond. The first call from any copy and any
    // thread wins, and later calls do nothing.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [this, id, gen, answered](bool ok, std::string json) {
      if (answered->exchange(true)) return;
      // Handlers may answer from any thread. The generation check and the page call happen on the
      // main thread, which is the only place generation changes.
      glib::post_main([this, id, gen, ok, json = std::move(json)] {
        if (gen != generation) return;  // the page reloaded: nobody waits for this answer
        call_page(resolve_call(id, ok, json));
      });
    };
  }

  void on_call(const IncomingCall& call) {
    Respond respond = respond_for(call.id);
    // Plugin names always go to the router, which answers every name, if only with not supported.
    if (is_plugin_command(call.cmd)) {
      plugins->handle(kMainWindowLabel, call.cmd, call.args_json, std::move(respond));
      return;
    }
    // respond is copied here, not moved, so it is still usable for the not-found answer when
    // own_commands returns false or is unset.
    if (own_commands && own_commands(call.cmd, call.args_json, respond)) return;
    respond(false, not_found_json(call.cmd));
  }

  void deliver(const std::string& event, const std::string& payload) {
    // listeners returns a copy, and each listener gets its own record carrying its own id, so two
    // listeners of one event see different ids.
    for (const Listener& l : listeners.listeners(event)) {
      call_page(callback_call(l.callback_id, event_record(event, l.id, payload)));
    }
  }

  // --- signal handlers -----------------------------------------------------

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Messages that arrive before the view exists are dropped.
    if (self->view == nullptr) return;
    // Only the page of our own origin may call; the navigation policy keeps
    // every frame on it and our documents refuse to be framed.
    const char* uri = webkit_web_view_get_uri(self->view);
    // The URI checked is the view's current page. While it shows any other URI, messages are
    // dropped without an answer.
    if (uri == nullptr || !is_own_uri(uri)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only string messages can be calls. Text that parse_call cannot read yields no call, so
    // nothing answers it.
    if (value == nullptr || !jsc_value_is_string(value)) return;
    glib::String text{jsc_value_to_string(value)};
    if (!text) return;
    if (std::optional<IncomingCall> call = parse_call(text.get())) self->on_call(*call);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    switch (type) {
      // Every navigation, including the first load of kStartUrl, is judged by navigation_allowed.
      // A request without a URI is judged as the empty string.
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (navigation_allowed(uri ? uri : "")) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      // New-window requests are refused here, and on_create returns null as well, so the page
      // never gets a second view.
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      default:
        return FALSE;  // responses: the default decision
    }
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // Every permission the page asks for is denied without asking the user.
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      // On commit the old page is gone. Bumping here drops answers to that page's calls, and
      // clearing stops events to callbacks that no longer exist.
      ++self->generation;
      self->listeners.clear();
    }
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->close_handler) self->close_handler();
    return TRUE;  // window "main" is never destroyed
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<PageFile> file;
    // Only requests for our own URIs are served, and a missing path is asked for as the root. A
    // foreign URI, no files function or no file all give not found.
    if (uri != nullptr && is_own_uri(uri) && self->options.files) file = self->options.files(path ? path : "/");
    if (!file) {
      glib::Error error{g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found")};
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    // g_bytes_new copies the body, so the response does not depend on file, which is destroyed at
    // return.
    const auto size = static_cast<gint64>(file->body.size());
    glib::Bytes bytes{g_bytes_new(file->body.data(), file->body.size())};
    glib::Object<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes.get())};
    glib::Object<WebKitURISchemeResponse> response{webkit_uri_scheme_response_new(stream.get(), size)};
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), file->mime.c_str());
    // These headers replace the response's whole set, so the type goes in
    // them too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->mime.c_str());
    // Only files with a policy get the frame ban; other files carry just their content type.
    if (!file->csp.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy", file->csp.c_str());
      soup_message_headers_append(headers, "X-Frame-Options", "DENY");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Automation sessions reuse window "main"'s view instead of creating a new one; before
    // create_window this is null.
    return self->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    glib::Ptr<WebKitApplicationInfo, webkit_application_info_unref> info{webkit_application_info_new()};
    webkit_application_info_set_name(info.get(), "brivolta-provider");
    webkit_application_info_set_version(info.get(), 1, 6, 0);
    webkit_automation_session_set_application_info(session, info.get());
    // data is the Impl, passed on so create-web-view can return its view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }
};

// The router starts with no services, so plugin calls work before set_plugin_services. Until then,
// service-backed commands answer not supported.
Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->plugins = std::make_unique<PluginRouter>(impl_->listeners, PluginServices{});
}

Shell::~Shell() = default;

void Shell::set_own_commands(OwnCommands handler) { impl_->own_commands = std::move(handler); }

void Shell::set_plugin_services(PluginServices services) {
  // The new router keeps the same listener registry, so registered listeners survive the
  // replacement.
  impl_->plugins = std::make_unique<PluginRouter>(impl_->listeners, std::move(services));
}

void Shell::create_window() {
  Impl& s = *impl_;
  // A second call does nothing; the window and its handlers are set up once.
  if (s.window != nullptr) return;

  // The signal handlers below get the Impl, which outlives every object they
  // are connected to (the program never destroys its shell).
  s.context = webkit_web_context_get_default();
  if (s.options.automation) {
    webkit_web_context_set_automation_allowed(s.context, TRUE);
    g_signal_connect(s.context, "automation-started", G_CALLBACK(Impl::on_automation_started), &s);
  }
  // Registered before the view is created and before kStartUrl loads, so the first request under
  // kScheme already finds its handler.
  webkit_web_context_register_uri_scheme(s.context, std::string(kScheme).c_str(), Impl::on_scheme_request, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

  glib::Object<WebKitUserContentManager> content{webkit_user_content_manager_new()};
  // The detailed signal name limits this handler to messages sent to brv, which the next line
  // registers.
  g_signal_connect(content.get(), "script-message-received::brv", G_CALLBACK(Impl::on_script_message), &s);
  webkit_user_content_manager_register_script_message_handler(content.get(), "brv");

  glib::Object<WebKitSettings> settings{webkit_settings_new()};
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  // Developer tools are enabled only when automation is allowed.
  webkit_settings_set_enable_developer_extras(settings.get(), s.options.automation ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);

  // A new web view is a floating widget; the window's container takes it.
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                        "web-context",
                                        s.context,
                                        "user-content-manager",
                                        content.get(),
                                        "settings",
                                        settings.get(),
                                        "is-controlled-by-automation",
                                        s.options.automation ? TRUE : FALSE,
                                        nullptr));
  // These handlers are connected before the load at the end of this function, so the first
  // navigation already goes through on_decide_policy.
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(Impl::on_create), &s);
  g_signal_connect(s.view, "permission-request", G_CALLBACK(Impl::on_permission_request), &s);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(Impl::on_load_changed), &s);

  // A toplevel belongs to GTK's own window list; the program never closes it.
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(s.window), std::string(kMainWindowLabel).c_str());
  gtk_window_set_title(GTK_WINDOW(s.window), s.options.initial_title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s.window), 1100, 720);
  GdkGeometry geometry{};
  geometry.min_width = 800;
  geometry.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(s.window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(s.window), TRUE);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  // Close requests reach on_delete, which returns TRUE, so the default destroy never runs.
  g_signal_connect(s.window, "delete-event", G_CALLBACK(Impl::on_delete), &s);

  // Loading starts before the window is shown, and the page's files arrive through
  // on_scheme_request.
  webkit_web_view_load_uri(s.view, std::string(kStartUrl).c_str());
  gtk_widget_show_all(s.window);
  gtk_window_present(GTK_WINDOW(s.window));
}

bool Shell::has_window() const { return impl_->window != nullptr; }

GtkWindow* Shell::gtk_window() const { return impl_->window ? GTK_WINDOW(impl_->window) : nullptr; }

std::optional<bool> Shell::is_visible() const {
  if (impl_->window == nullptr) return std::nullopt;
  // GTK's visible flag means shown, not necessarily on screen or unobscured.
  return gtk_widget_get_visible(impl_->window) != FALSE;
}

void Shell::set_icon_png(std::string_view png) {
  glib::Object<GdkPixbuf> image = decode_png(png);
  if (!image) return;
  std::vector<glib::Object<GdkPixbuf>> scaled;
  // Each size is a square scale of the same image, so a non-square source is stretched.
  for (int size : kIconSizes) {
    scaled.emplace_back(gdk_pixbuf_scale_simple(image.get(), size, size, GDK_INTERP_BILINEAR));
  }
  // GTK copies the list and takes its own references to the images.
  glib::Ptr<GList, g_list_free> list;
  for (const auto& icon : scaled) {
    // A failed scale is null and is left out. The list holds plain pointers to the images in
    // scaled, which is destroyed after the list.
    if (icon) list.reset(g_list_append(list.release(), icon.get()));
  }
  gtk_window_set_default_icon_list(list.get());
  // The default icon covers windows created later; window "main", if it already exists, gets the
  // list directly.
  if (impl_->window != nullptr) gtk_window_set_icon_list(GTK_WINDOW(impl_->window), list.get());
}

void Shell::set_close_handler(std::function<void()> handler) { impl_->close_handler = std::move(handler); }

void Shell::emit(std::string_view event, std::string payload_json) {
  // The payload is already text: later changes of the emitter's data cannot
  // reach an event once emitted. One FIFO keeps every emitter's order.
  glib::post_main(
      [s = impl_.get(), event = std::string(event), payload = std::move(payload_json)] { s->deliver(event, payload); });
}

void Shell::show() {
  // run_main moves the toolkit call to the main thread. A call before create_window finds no
  // window and does nothing.
  glib::run_main([s = impl_.get()] {
    if (s->window) gtk_widget_show(s->window);
  });
}

void Shell::focus() {
  glib::run_main([s = impl_.get()] {
    if (s->window) gtk_window_present(GTK_WINDOW(s->window));
  });
}

void Shell::hide() {
  glib::run_main([s = impl_.get()] {
    if (s->window) gtk_widget_hide(s->window);
  });
}

void Shell::set_title(std::string title) {
  glib::run_main([s = impl_.get(), title = std::move(title)] {
    if (s->window) gtk_window_set_title(GTK_WINDOW(s->window), title.c_str());
  });
}

namespace {
using OpenDone = std::function<void(Status)>;

void on_open_finished(GObject*, GAsyncResult* result, gpointer data) {
  // take regains ownership of the function that open created, so it is freed on every path out of
  // this callback.
  std::unique_ptr<OpenDone> done = glib::UserData<OpenDone>::take(data);
  glib::Error error;
  const gboolean ok = g_app_info_launch_default_for_uri_finish(result, glib::out(error));
  // An empty done function is still freed, but nobody is told the result.
  if (!*done) return;
  if (ok) {
    (*done)(error::ok_status());
  } else {
    (*done)(AppError::msg(error ? error->message : "unable to open"));
  }
}
}  // namespace

void Shell::open(std::string url, std::function<void(Status)> done) {
  glib::post_main([url = std::move(url), done = std::move(done)]() mutable {
    // Without a display there is no launch context, and the launch goes ahead without one.
    GdkDisplay* display = gdk_display_get_default();
    glib::Object<GdkAppLaunchContext> launch{display ? gdk_display_get_app_launch_context(display) : nullptr};
    // UserData::make carries done through the C callback's data pointer, and on_open_finished
    // takes it back.
    g_app_info_launch_default_for_uri_async(url.c_str(),
                                            launch ? G_APP_LAUNCH_CONTEXT(launch.get()) : nullptr,
                                            nullptr,
                                            on_open_finished,
                                            glib::UserData<OpenDone>::make(std::move(done)));
  });
}

void request_exit(int code) {
  // The code is stored before the quit is posted, so requested_exit_code sees it once the loop has
  // ended.
  g_exit_code.store(code);
  glib::post_main([] { gtk_main_quit(); });
}

int requested_exit_code() { return g_exit_code.load(); }

}  // namespace shell
