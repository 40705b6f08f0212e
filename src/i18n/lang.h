// The process language flag and the texts the native side builds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace i18n {

enum class Lang : std::uint8_t { Pl = 0, En = 1 };

// One byte for the whole process: 1 means English, every other value Polish.
extern std::atomic<std::uint8_t> APP_LANG;

Lang current();
bool is_english();
void set_lang(Lang lang);
// English exactly when `language` equals "en" ignoring ASCII case.
Lang lang_from_setting(std::string_view language);
bool is_en_code(std::string_view language);

// Picks the text of the current language.
inline std::string_view tr(std::string_view pl, std::string_view en) { return is_english() ? en : pl; }

std::string notify_new_title(std::string_view type_key);
std::string notify_new_body(std::uint64_t request_id, std::string_view description);
std::string tray_tooltip_online(bool online);
std::string notify_offer_accepted_body(std::uint64_t order_id);

// Fixed texts, current language.
std::string_view app_title();  // window title; plain tray tooltip
std::string_view tray_tooltip_alert();
std::string_view menu_show();
std::string_view menu_online();
std::string_view menu_settings();
std::string_view menu_logout();
std::string_view menu_quit();
std::string_view offer_accepted_title();
std::string_view running_in_tray_title();
std::string_view running_in_tray_body();
std::string_view session_expired();
std::string_view resource_not_found();
std::string_view unknown_error();
std::string_view reply_too_large();
std::string no_connection(std::string_view detail);
std::string server_error(std::string_view detail);

}  // namespace i18n
