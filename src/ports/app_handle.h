// What the GUI-free core may ask of the desktop. The GTK/WebKit shell
// implements these; tests use fakes that record the calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "error/result.h"

namespace app {

// Pushes named events to the page. Callable from any thread; never waits;
// the payload is already-serialised compact JSON; the outcome is ignored.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// Window "main". Requests from other threads are posted to the main thread.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  virtual void set_title(std::string title) = 0;
};

// The tray icon "main" (see src/tray for the texts it shows).
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Menu, plain tooltip and window title redrawn in the current language.
  virtual void refresh_locale() = 0;
  // Online/offline tooltip and the tray image set again.
  virtual void set_online_icon(bool online) = 0;
  // "new requests" tooltip.
  virtual void set_alert() = 0;
};

// Desktop notifications: handed over without waiting; failures are dropped.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(std::string title, std::string body) = 0;
};

// Opens a URL in the user's default handler. `done` runs once the handler was
// started (success) or could not be (failure text), on any thread.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open(std::string url, std::function<void(Status)> done) = 0;
};

// The application handle a command or task receives: every desktop service.
struct AppHandle {
  EventSink& events;
  MainWindow& window;
  TrayIcon& tray;
  Notifier& notifier;
  UrlOpener& opener;
};

}  // namespace app
