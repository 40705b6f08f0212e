#include "runtime/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/text.h"

namespace diag {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

Sink& sink_slot() {
  static Sink s;
  return s;
}

bool debug_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("BRV_LOG");
    return v != nullptr && std::string_view(v) == "debug";
  }();
  return enabled;
}

void write(Level level, std::string_view line) {
  // Outside text may end up in a line; keep the output valid UTF-8.
  const std::string text = json::utf8_lossy(line);
  {
    // The sink runs under the lock so that a sink being replaced (a test's
    // capture going away) is never called afterwards.
    std::lock_guard lock(sink_mutex());
    if (sink_slot()) {
      sink_slot()(level, text);
      return;
    }
  }
  if (level == Level::Debug && !debug_enabled()) return;
  std::string out = level == Level::Warn ? "warning: " : "debug: ";
  out += text;
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

void warn(std::string_view line) { write(Level::Warn, line); }
void debug(std::string_view line) { write(Level::Debug, line); }

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  Sink previous = std::move(sink_slot());
  sink_slot() = std::move(sink);
  return previous;
}

Capture::Capture() {
  previous_ = set_sink([this](Level level, std::string_view line) {
    std::lock_guard lock(mutex_);
    (level == Level::Warn ? warn_ : debug_).emplace_back(line);
  });
}

Capture::~Capture() { set_sink(std::move(previous_)); }

std::vector<std::string> Capture::warnings() const {
  std::lock_guard lock(mutex_);
  return warn_;
}

std::vector<std::string> Capture::debugs() const {
  std::lock_guard lock(mutex_);
  return debug_;
}

bool Capture::has_warning_starting_with(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : warn_) {
    if (std::string_view(w).substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace diag
