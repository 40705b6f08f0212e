// One running instance per user session: the first start keeps the
// application's name on the session bus; a later start hands over to it (the
// running instance shows and focuses window "main") and ends. Without a
// reachable session bus every start runs alone.
#pragma once

#include <functional>
#include <string>

namespace shell {

enum class InstanceRole { Primary, Secondary };

// The object path a bus name maps to: "/" + name with "." → "/" and "-" → "_".
std::string bus_object_path(const std::string& name);

// Main thread, once, after the toolkit is initialised. As the primary,
// `on_second_start` runs on the main thread for each later start; the
// later start's arguments and working directory are never read.
InstanceRole claim_single_instance(std::function<void()> on_second_start);

// In a secondary start: asks the primary to come forward and waits (bounded)
// for the call to finish. Failures are ignored.
void hand_over_to_primary();

}  // namespace shell
