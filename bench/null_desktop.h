// A desktop that takes every window, tray, notification and browser call and
// does nothing, for the benchmarks that run commands or the feed headless. A
// benchmark that watches the events overrides emit().
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "ports/app_handle.h"

namespace bench {

class NullDesktop : public app::EventSink,
                    public app::MainWindow,
                    public app::TrayIcon,
                    public app::Notifier,
                    public app::UrlOpener {
 public:
  void emit(std::string_view, std::string) override {}
  void show() override {}
  void focus() override {}
  void hide() override {}
  void set_title(std::string) override {}
  void refresh_locale() override {}
  void set_online_icon(bool) override {}
  void set_alert() override {}
  void show(std::string, std::string) override {}
  void open(std::string, std::function<void(Status)> done) override { done(error::ok_status()); }
  app::AppHandle handle() { return app::AppHandle{*this, *this, *this, *this, *this}; }
};

}  // namespace bench
