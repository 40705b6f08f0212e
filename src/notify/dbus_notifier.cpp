#include "notify/dbus_notifier.h"

#include <gio/gio.h>

#include <deque>
#include <optional>
#include <utility>

#include "json/text.h"

namespace notify {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// D-Bus strings end at the first NUL; everything after it would be lost
// silently, so NUL becomes U+FFFD like any other unusable byte.
std::string dbus_text(std::string_view s) {
  std::string out = json::utf8_lossy(s);
  std::string::size_type pos = 0;
  while ((pos = out.find('\0', pos)) != std::string::npos) out.replace(pos, 1, "\xEF\xBF\xBD");
  return out;
}

// Makes `ctx` the thread-default context while D-Bus calls are started, so
// their replies come back to it whichever thread iterates it.
class ThreadDefault {
 public:
  explicit ThreadDefault(GMainContext* ctx) : ctx_(ctx) { g_main_context_push_thread_default(ctx_); }
  ~ThreadDefault() { g_main_context_pop_thread_default(ctx_); }
  ThreadDefault(const ThreadDefault&) = delete;
  ThreadDefault& operator=(const ThreadDefault&) = delete;

 private:
  GMainContext* ctx_;
};

}  // namespace

struct DbusNotifier::State {
  struct Pending {
    std::string title, body;
  };
  enum class Phase { Idle, Connecting, Asking };

  GMainContext* context = nullptr;
  std::string address;
  // Everything below is touched only while `context` is owned.
  GDBusConnection* connection = nullptr;
  Phase phase = Phase::Idle;
  std::optional<bool> markup;  // the answer of GetCapabilities, once known
  std::deque<Pending> queue;
  std::function<void()> drained;

  ~State() {
    if (connection != nullptr) g_object_unref(connection);
    if (context != nullptr) g_main_context_unref(context);
  }

  void send(const Pending& p, bool escape) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    gchar* escaped = escape ? g_markup_escape_text(p.body.c_str(), -1) : nullptr;
    GVariant* args = g_variant_new("(susssasa{sv}i)", kNotificationAppName, 0u, "", p.title.c_str(),
                                   escaped != nullptr ? escaped : p.body.c_str(), &actions, &hints, -1);
    g_free(escaped);
    // No callback: the call goes out without waiting for a reply.
    g_dbus_connection_call(connection, kService, kPath, kInterface, "Notify", args, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  void flush(bool escape) {
    while (!queue.empty()) {
      send(queue.front(), escape);
      queue.pop_front();
    }
    if (!drained) return;
    // Reported once the calls are written out, not merely queued.
    auto* cb = new std::function<void()>(drained);
    g_dbus_connection_flush(
        connection, nullptr,
        [](GObject* c, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
          g_dbus_connection_flush_finish(G_DBUS_CONNECTION(c), res, nullptr);
          (*f)();
        },
        cb);
  }

  void drop() {
    queue.clear();
    if (drained) drained();
  }

  static std::shared_ptr<State>* hold(const std::shared_ptr<State>& self) { return new std::shared_ptr<State>(self); }

  static void pump(const std::shared_ptr<State>& self) {
    State& s = *self;
    if (s.phase != Phase::Idle || s.queue.empty()) return;
    if (s.connection != nullptr && g_dbus_connection_is_closed(s.connection)) {
      g_object_unref(s.connection);
      s.connection = nullptr;
      s.markup.reset();
    }
    if (s.connection == nullptr) {
      s.phase = Phase::Connecting;
      if (s.address.empty()) {
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, &State::on_connected, hold(self));
      } else {
        g_dbus_connection_new_for_address(
            s.address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &State::on_connected, hold(self));
      }
      return;
    }
    if (!s.markup) {
      s.phase = Phase::Asking;
      g_dbus_connection_call(s.connection, kService, kPath, kInterface, "GetCapabilities", nullptr,
                             G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &State::on_capabilities,
                             hold(self));
      return;
    }
    s.flush(*s.markup);
  }

  static void on_connected(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<std::shared_ptr<State>> self(static_cast<std::shared_ptr<State>*>(data));
    State& s = **self;
    ThreadDefault td(s.context);
    s.phase = Phase::Idle;
    GError* err = nullptr;
    GDBusConnection* c =
        s.address.empty() ? g_bus_get_finish(res, &err) : g_dbus_connection_new_for_address_finish(res, &err);
    if (c == nullptr) {
      g_clear_error(&err);
      s.drop();
      return;
    }
    s.connection = c;
    pump(*self);
  }

  static void on_capabilities(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<std::shared_ptr<State>> self(static_cast<std::shared_ptr<State>*>(data));
    State& s = **self;
    ThreadDefault td(s.context);
    s.phase = Phase::Idle;
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(s.connection, res, &err);
    if (reply == nullptr) {
      // Unknown capabilities: escape this round to be safe and ask again next time.
      g_clear_error(&err);
      s.flush(true);
      return;
    }
    bool markup = false;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const gchar* cap = nullptr;
    while (g_variant_iter_loop(iter, "&s", &cap)) {
      if (g_strcmp0(cap, "body-markup") == 0) markup = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    s.markup = markup;
    pump(*self);
  }
};

namespace {

// Runs `fn(state)` on the state's context.
template <class F>
void on_context(const std::shared_ptr<DbusNotifier::State>& state, F fn) {
  struct Job {
    std::shared_ptr<DbusNotifier::State> state;
    F fn;
  };
  auto* job = new Job{state, std::move(fn)};
  g_main_context_invoke_full(
      state->context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        ThreadDefault td(j->state->context);
        j->fn(j->state);
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace

DbusNotifier::DbusNotifier(GMainContext* context, std::string bus_address) : state_(std::make_shared<State>()) {
  state_->context = g_main_context_ref(context != nullptr ? context : g_main_context_default());
  state_->address = std::move(bus_address);
}

DbusNotifier::~DbusNotifier() = default;

void DbusNotifier::show(std::string title, std::string body) {
  State::Pending p{dbus_text(title), dbus_text(body)};
  on_context(state_, [p = std::move(p)](const std::shared_ptr<State>& s) mutable {
    s->queue.push_back(std::move(p));
    State::pump(s);
  });
}

void DbusNotifier::set_drained_callback(std::function<void()> cb) {
  on_context(state_, [cb = std::move(cb)](const std::shared_ptr<State>& s) mutable { s->drained = std::move(cb); });
}

}  // namespace notify
