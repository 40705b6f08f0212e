#include "commands/workflow_commands.h"

#include "commands/typed_shim.h"

namespace commands {

Status register_workflow_commands(Dispatcher& d) {
  interim::add_record_readers(d);
  if (Status s = register_requests_commands(d); !s) return s;
  if (Status s = register_team_commands(d); !s) return s;
  if (Status s = register_provider_commands(d); !s) return s;
  return register_route_commands(d);
}

}  // namespace commands
