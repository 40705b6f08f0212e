/*
 * Sends desktop notifications to the freedesktop notification service over D-Bus, doing all bus
 * work on one GLib main context. show() turns the texts into valid UTF-8 and posts them to that
 * context, where State queues them. pump() then moves through three steps: connect (session bus or
 * the given address), ask GetCapabilities, and send the queue as Notify calls that wait for no
 * reply. Each asynchronous call holds a shared_ptr to State, so the state outlives the notifier
 * until its callbacks have run.
 */
#include "notify/dbus_notifier.h"

#include <gio/gio.h>

#include <deque>
#include <optional>
#include <utility>

#include "glib/main_thread.h"
#include "glib/ptr.h"
#include "json/text.h"

namespace notify {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// D-Bus strings end at the first NUL; everything after it would be lost
// silently, so NUL becomes U+FFFD like any other unusable byte.
std::string dbus_text(std::string_view s) {
  // utf8_lossy runs first, so only NUL needs handling here; "a\0b" becomes "a", U+FFFD, "b".
  std::string out = json::utf8_lossy(s);
  // The three-byte replacement contains no NUL, so the next search may safely restart at the same
  // position.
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
  // Copying is deleted so that each push is matched by exactly one pop, on the thread that pushed.
  ThreadDefault(const ThreadDefault&) = delete;
  ThreadDefault& operator=(const ThreadDefault&) = delete;

 private:
  GMainContext* ctx_;
};

}  // namespace

// Shared by the notifier, the tasks posted to the context and every D-Bus call in flight.
struct DbusNotifier::State {
  struct Pending {
    std::string title, body;
  };
  // Connecting and Asking mean a call is in flight; pump does nothing until that call's callback
  // sets Idle again, so at most one connect or capabilities query runs at a time.
  enum class Phase { Idle, Connecting, Asking };

  glib::MainContext context;
  std::string address;
  // Everything below is touched only while `context` is owned.
  glib::Object<GDBusConnection> connection;
  Phase phase = Phase::Idle;
  std::optional<bool> markup;  // the answer of GetCapabilities, once known
  // Texts waiting for a connection and a capabilities answer; they are sent in arrival order.
  std::deque<Pending> queue;
  std::function<void()> drained;

  // Notify arguments: app name, replaces_id 0, empty icon, title, body, empty actions and hints,
  // and expire -1. With `escape`, a body of "a<b" is sent as "a&lt;b".
  void send(const Pending& p, bool escape) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    glib::String escaped{escape ? g_markup_escape_text(p.body.c_str(), -1) : nullptr};
    // A floating value: the call takes it.
    GVariant* args = g_variant_new("(susssasa{sv}i)",
                                   kNotificationAppName,
                                   0u,
                                   "",
                                   p.title.c_str(),
                                   escaped ? escaped.get() : p.body.c_str(),
                                   &actions,
                                   &hints,
                                   -1);
    // No callback: the call goes out without waiting for a reply.
    g_dbus_connection_call(connection.get(),
                           kService,
                           kPath,
                           kInterface,
                           "Notify",
                           args,
                           nullptr,
                           G_DBUS_CALL_FLAGS_NONE,
                           -1,
                           nullptr,
                           nullptr,
                           nullptr);
  }

  // Sends and removes every queued item in order, then reports to `drained` only after the
  // connection's outgoing buffer has been flushed.
  void flush(bool escape) {
    while (!queue.empty()) {
      send(queue.front(), escape);
      queue.pop_front();
    }
    if (!drained) return;
    // Reported once the calls are written out, not merely queued.
    using Drained = std::function<void()>;
    g_dbus_connection_flush(
        connection.get(),
        nullptr,
        [](GObject* c, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Drained> f = glib::UserData<Drained>::take(data);
          // A flush error is ignored; the callback runs either way, and its user data is released
          // when `f` goes out of scope.
          g_dbus_connection_flush_finish(G_DBUS_CONNECTION(c), res, nullptr);
          (*f)();
        },
        glib::UserData<Drained>::make(drained));
  }

  // Used when connecting fails: the queued notifications are discarded, but `drained` still runs
  // so a round always ends with a report.
  void drop() {
    queue.clear();
    if (drained) drained();
  }

  // The state, kept alive for a D-Bus call in flight: its callback takes it back.
  using Hold = std::shared_ptr<State>;
  // The callbacks take this back with UserData::take, which releases the reference when they
  // return.
  static gpointer hold(const std::shared_ptr<State>& self) { return glib::UserData<Hold>::make(self); }

  static void pump(const std::shared_ptr<State>& self) {
    State& s = *self;
    // Returns early while a call is in flight or nothing is queued.
    if (s.phase != Phase::Idle || s.queue.empty()) return;
    // A closed connection is discarded along with its cached answer, so the next round reconnects
    // and asks for capabilities again.
    if (s.connection && g_dbus_connection_is_closed(s.connection.get())) {
      s.connection.reset();
      s.markup.reset();
    }
    if (!s.connection) {
      s.phase = Phase::Connecting;
      if (s.address.empty()) {
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, &State::on_connected, hold(self));
      } else {
        g_dbus_connection_new_for_address(
            s.address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr,
            nullptr,
            &State::on_connected,
            hold(self));
      }
      return;
    }
    if (!s.markup) {
      s.phase = Phase::Asking;
      g_dbus_connection_call(s.connection.get(),
                             kService,
                             kPath,
                             kInterface,
                             "GetCapabilities",
                             nullptr,
                             G_VARIANT_TYPE("(as)"),
                             G_DBUS_CALL_FLAGS_NONE,
                             -1,
                             nullptr,
                             &State::on_capabilities,
                             hold(self));
      return;
    }
    // Connected and answered: the body is escaped only when the server listed "body-markup".
    s.flush(*s.markup);
  }

  static void on_connected(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Hold> self = glib::UserData<Hold>::take(data);
    State& s = **self;
    ThreadDefault td(s.context.get());
    // Idle is set first so that the pump below, or the next show, can start a call.
    s.phase = Phase::Idle;
    glib::Object<GDBusConnection> c{s.address.empty() ? g_bus_get_finish(res, nullptr)
                                                      : g_dbus_connection_new_for_address_finish(res, nullptr)};
    // A failed connection drops the whole queue; the next show tries to connect again.
    if (!c) {
      s.drop();
      return;
    }
    s.connection = std::move(c);
    pump(*self);
  }

  static void on_capabilities(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Hold> self = glib::UserData<Hold>::take(data);
    State& s = **self;
    ThreadDefault td(s.context.get());
    s.phase = Phase::Idle;
    glib::Variant reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr)};
    if (!reply) {
      // Unknown capabilities: escape this round to be safe and ask again next time.
      s.flush(true);
      return;
    }
    bool markup = false;
    GVariantIter* raw = nullptr;  // a variadic out-parameter takes no adapter
    g_variant_get(reply.get(), "(as)", &raw);
    glib::VariantIter iter{raw};
    const gchar* cap = nullptr;
    // "&s" borrows each string from the reply, so none needs freeing; any entry equal to
    // "body-markup" turns markup on.
    while (g_variant_iter_loop(iter.get(), "&s", &cap)) {
      if (g_strcmp0(cap, "body-markup") == 0) markup = true;
    }
    s.markup = markup;
    pump(*self);
  }
};

namespace {

// Runs `fn(state)` on the state's context.
template <class F>
void on_context(const std::shared_ptr<DbusNotifier::State>& state, F fn) {
  GMainContext* context = state->context.get();
  // The lambda's copy of `state` keeps the state alive until the task has run.
  glib::post(context, [state, fn = std::move(fn)]() mutable {
    // Calls started inside `fn` then deliver their replies to this context.
    ThreadDefault td(state->context.get());
    fn(state);
  });
}

}  // namespace

DbusNotifier::DbusNotifier(GMainContext* context, std::string bus_address) : state_(std::make_shared<State>()) {
  // A null context means the default one; either way a reference is taken and held by State.
  state_->context.reset(g_main_context_ref(context != nullptr ? context : g_main_context_default()));
  state_->address = std::move(bus_address);
}

// Releases only the notifier's reference; posted tasks and calls in flight keep State alive.
DbusNotifier::~DbusNotifier() = default;

void DbusNotifier::show(std::string title, std::string body) {
  // The conversion is done on the caller's thread, before posting, so the context only queues and
  // sends.
  State::Pending p{dbus_text(title), dbus_text(body)};
  on_context(state_, [p = std::move(p)](const std::shared_ptr<State>& s) mutable {
    s->queue.push_back(std::move(p));
    State::pump(s);
  });
}

void DbusNotifier::set_drained_callback(std::function<void()> cb) {
  // `drained` is assigned on the context's thread, the only thread that reads it.
  on_context(state_, [cb = std::move(cb)](const std::shared_ptr<State>& s) mutable { s->drained = std::move(cb); });
}

}  // namespace notify
