// The program's desktop notifications, built in the current language and
// handed to the application's notifier without waiting.
#pragma once

#include <cstdint>
#include <string_view>

#include "ports/app_handle.h"

namespace notify {

// A notification with this title and body, unchanged.
void show_simple(const app::AppHandle& app, std::string_view title, std::string_view body);
// A new request: type label in the title, id and description in the body.
void show_new_request(const app::AppHandle& app, std::uint64_t request_id, std::string_view type_key,
                      std::string_view description);
// The notice that the program keeps running after its window was closed.
void show_running_in_tray(const app::AppHandle& app);

// The same on a bare notifier, for callers without a whole handle.
void show_simple(app::Notifier& notifier, std::string_view title, std::string_view body);
void show_new_request(app::Notifier& notifier, std::uint64_t request_id, std::string_view type_key,
                      std::string_view description);
void show_running_in_tray(app::Notifier& notifier);

}  // namespace notify
