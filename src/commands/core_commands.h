// The application core's own commands: "settings_get", "settings_set",
// "settings_sync_from_api" and "open_external".
#pragma once

#include "commands/dispatcher.h"
#include "config/settings_file.h"

namespace commands {

// Settings stores go through the one writer of settings.json.
using config::persist_settings;

// The service radius the settings accept from the page and the profile.
double clamp_radius(double radius_km);

// Registers the four bodies. Fails only when one of them is already taken.
Status register_core_commands(Dispatcher& d);

// Bodies, exposed for tests.
Task settings_get(Call c);
Task settings_set(Call c);
Task settings_sync_from_api(Call c);
Task open_external(Call c);

// The URL rule of "open_external": http, https, mailto and tel only. Empty
// when allowed, else the refusal text.
std::optional<std::string> external_url_problem(std::string_view url);

}  // namespace commands
