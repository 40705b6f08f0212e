/*
 * Builds the program's notifications and hands them to a Notifier without waiting. The AppHandle
 * overloads forward to the bare-notifier overloads, and those copy the views into owned strings or
 * take their texts from i18n.
 */
#include "notify/notify.h"

#include <string>

#include "i18n/lang.h"

namespace notify {

void show_simple(app::Notifier& notifier, std::string_view title, std::string_view body) {
  notifier.show(std::string(title), std::string(body));
}

void show_new_request(app::Notifier& notifier, std::uint64_t request_id, std::string_view type_key,
                      std::string_view description) {
  // The title comes from the type key alone; the body combines the id and the description.
  notifier.show(i18n::notify_new_title(type_key), i18n::notify_new_body(request_id, description));
}

void show_running_in_tray(app::Notifier& notifier) {
  notifier.show(std::string(i18n::running_in_tray_title()), std::string(i18n::running_in_tray_body()));
}

void show_simple(const app::AppHandle& app, std::string_view title, std::string_view body) {
  show_simple(app.notifier, title, body);
}

void show_new_request(const app::AppHandle& app, std::uint64_t request_id, std::string_view type_key,
                      std::string_view description) {
  show_new_request(app.notifier, request_id, type_key, description);
}

void show_running_in_tray(const app::AppHandle& app) { show_running_in_tray(app.notifier); }

}  // namespace notify
