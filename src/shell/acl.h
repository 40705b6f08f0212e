// Access table of the shell's own commands ("plugin:<module>|<command>").
// Window "main" is granted a fixed set of them; every other window and every
// name outside the set is refused. The program's own commands (no "plugin:"
// prefix) never pass through here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPluginPrefix = "plugin:";

bool is_plugin_command(std::string_view name);

// The granted full names, sorted by byte order.
std::span<const std::string_view> granted_plugin_commands();

// True when window `window_label` may call the shell command `full_name`.
bool acl_allows(std::string_view window_label, std::string_view full_name);

// The refusal text for a call that is not allowed: "Command {} not allowed by ACL".
std::string acl_refusal(std::string_view full_name);

// The URL opener's global scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_scope_allows(std::string_view url);

}  // namespace shell
