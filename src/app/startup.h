// The start-up sequence: from the prepared environment to the running event
// loop, and the setup step the loop runs in its first turn.
#pragma once

#include <string>
#include <vector>

namespace startup {

struct LaunchOptions {
  // "--automation": let a WebDriver client drive window "main". Every other
  // argument ("--minimized" from the start-at-login entry included) is ignored.
  bool automation = false;
};

LaunchOptions read_launch_options(const std::vector<std::string>& args);

// The data directory: `user_data_dir`/`app_id`, or "." when the user data
// directory cannot be resolved (null or empty).
std::string data_dir_for(const char* user_data_dir, const std::string& app_id);

// Runs the program. Returns only with an exit status before the event loop
// started (second start: 0; fatal start-up error: 101); once the loop runs,
// the process ends from inside it.
int run(const LaunchOptions& options);

}  // namespace startup
