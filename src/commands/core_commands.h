// The application core's own commands: "settings_get", "settings_set",
// "settings_sync_from_api" and "open_external".
#pragma once

#include "commands/dispatcher.h"
#include "config/settings_file.h"
#include "config/settings_reader.h"

namespace commands {

// Settings stores go through the one writer of settings.json.
using config::persist_settings;

// The service radius the settings accept from the page and the profile.
double clamp_radius(double radius_km);

// Registers the four bodies. Fails only when one of them is already taken.
Status register_core_commands(Dispatcher& d);

struct SettingsSetArgs {
  config::PublicSettings settings;
  static constexpr auto schema() {
    return json::record<SettingsSetArgs>("SettingsSetArgs", 0, json::required("settings", &SettingsSetArgs::settings));
  }
};

struct OpenExternalArgs {
  std::string url;
  static constexpr auto schema() {
    return json::record<OpenExternalArgs>("OpenExternalArgs", 0, json::required("url", &OpenExternalArgs::url));
  }
};

// Bodies, exposed for tests.
Task<Reply> settings_get(Call c);
Task<Reply> settings_set(Call c, SettingsSetArgs a);
Task<Reply> settings_sync_from_api(Call c);
Task<Reply> open_external(Call c, OpenExternalArgs a);

// The URL rule of "open_external": http, https, mailto and tel only. Empty
// when allowed, else the refusal text.
std::optional<std::string> external_url_problem(std::string_view url);

}  // namespace commands
