// Desktop notifications over the freedesktop notification service on D-Bus.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>

#include "ports/app_handle.h"

namespace notify {

// show() may be called from any thread and never waits: the texts are
// queued to `context` (the default main context when null), where every
// D-Bus call is made asynchronously. Each call is a new notification
// (replaces_id 0, no actions, the server's default time-out). The body is
// escaped as markup when the server advertises "body-markup" (asked once,
// cached once answered); title and body are always valid UTF-8. Failures
// (no bus, no service, refusal) drop the notification silently.
class DbusNotifier final : public app::Notifier {
 public:
  // `bus_address` empty: the user's session bus.
  explicit DbusNotifier(GMainContext* context = nullptr, std::string bus_address = {});
  ~DbusNotifier() override;
  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;

  void show(std::string title, std::string body) override;

  // Runs on the context's thread each time the queue has been handed over
  // or dropped (for tests that must know a round has ended).
  void set_drained_callback(std::function<void()> cb);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The application name the notifications carry.
inline constexpr const char* kNotificationAppName = "Morvalisto!";

}  // namespace notify
