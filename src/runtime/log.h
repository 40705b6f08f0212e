// The diagnostic log: warnings and debug lines of the native side.
//
// Lines go to standard error ("warning: ..." / "debug: ..."); debug lines only
// when BRV_LOG=debug is set. Tests install a capturing sink instead.
// Never pass URLs, headers, bodies, tokens or other secrets to these calls:
// callers log a short step prefix and an error's display text only.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace diag {

enum class Level { Debug, Warn };

using Sink = std::function<void(Level, std::string_view)>;

void warn(std::string_view line);
void debug(std::string_view line);

// Replaces the destination of every line; an empty sink restores stderr.
// Returns the previous sink.
Sink set_sink(Sink sink);

// Collects the lines written while it lives (for tests).
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> warnings() const;
  std::vector<std::string> debugs() const;
  // True when some warning begins with `prefix`.
  bool has_warning_starting_with(std::string_view prefix) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> warn_;
  std::vector<std::string> debug_;
  Sink previous_;
};

}  // namespace diag
