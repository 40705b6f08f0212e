/*
 * Registers the four command areas in order; the first failing Status is returned, and the areas
 * after it stay unregistered.
 */
#include "commands/workflow_commands.h"

namespace commands {

Status register_workflow_commands(Dispatcher& d) {
  if (Status s = register_requests_commands(d); !s) return s;
  if (Status s = register_team_commands(d); !s) return s;
  if (Status s = register_provider_commands(d); !s) return s;
  return register_route_commands(d);
}

}  // namespace commands
