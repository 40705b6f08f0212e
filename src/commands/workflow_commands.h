// The provider's work-screen commands: requests and quotes, team and
// fulfilment links, driver contacts, payment methods, services profile and
// route slots. Each area keeps its bodies in its own file; this header holds
// what they share and the one registration the start-up calls.
#pragma once

#include <cstdint>

#include "commands/dispatcher.h"
#include "json/reader.h"

namespace commands {

// The arguments of every command that takes one id under "id".
struct IdArgs {
  std::uint64_t id = 0;
  static constexpr auto schema() { return json::record<IdArgs>("IdArgs", 0, json::required("id", &IdArgs::id)); }
};

// Registers the bodies of the requests, team, provider and route-slot
// commands. Fails when one of the names already has a body.
Status register_workflow_commands(Dispatcher& d);

Status register_requests_commands(Dispatcher& d);
Status register_team_commands(Dispatcher& d);
Status register_provider_commands(Dispatcher& d);
Status register_route_commands(Dispatcher& d);

}  // namespace commands
