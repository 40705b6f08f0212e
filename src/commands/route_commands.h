// "route_slots_mine", "route_slot_create", "route_slot_cancel" and
// "route_slot_mark_full".
#pragma once

#include <optional>
#include <string>

#include "api/models/forms.h"
#include "commands/workflow_commands.h"
#include "json/reader.h"

namespace commands {

// Arguments of route_slots_mine: an optional status, moved unchanged into the API call.
struct RouteSlotsMineArgs {
  std::optional<std::string> status;
  static constexpr auto schema() {
    return json::record<RouteSlotsMineArgs>(
        "RouteSlotsMineArgs", 0, json::field("status", &RouteSlotsMineArgs::status));
  }
};

// The form is required. route_slot_create drops a white-space-only time_hint or notes before
// sending it.
struct RouteSlotCreateArgs {
  api::models::CreateRouteSlotForm form;
  static constexpr auto schema() {
    return json::record<RouteSlotCreateArgs>(
        "RouteSlotCreateArgs", 0, json::required("form", &RouteSlotCreateArgs::form));
  }
};

}  // namespace commands
