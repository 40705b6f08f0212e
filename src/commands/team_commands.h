// "list_employees", "assign_driver", the two fulfilment-link commands and the
// four driver-contact commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/workflow_commands.h"
#include "json/reader.h"

namespace commands {

// Both "requestId" and "assignedUserId" are read under camelCase keys, while the members are
// snake_case. The interim from_call in typed_shim.h reads the same keys, so a renamed key has to
// change in both places.
struct AssignDriverArgs {
  std::uint64_t request_id = 0;
  std::optional<std::uint64_t> assigned_user_id;  // none removes the assignment
  // Passes 0 where PublicSettings passes its min_array of 7, and only "requestId" is wrapped in
  // json::required.
  static constexpr auto schema() {
    return json::record<AssignDriverArgs>("AssignDriverArgs",
                                          0,
                                          json::required("requestId", &AssignDriverArgs::request_id),
                                          json::field("assignedUserId", &AssignDriverArgs::assigned_user_id));
  }
};

// "requestId" and "email" are required, while "name" may be left out.
struct SendFulfillmentLinkArgs {
  std::uint64_t request_id = 0;
  std::string email;
  std::optional<std::string> name;
  static constexpr auto schema() {
    return json::record<SendFulfillmentLinkArgs>("SendFulfillmentLinkArgs",
                                                 0,
                                                 json::required("requestId", &SendFulfillmentLinkArgs::request_id),
                                                 json::required("email", &SendFulfillmentLinkArgs::email),
                                                 json::field("name", &SendFulfillmentLinkArgs::name));
  }
};

// It has the same shape as IdArgs but reads its id from "requestId", not "id", so the two types
// cannot stand in for each other.
struct RequestIdArgs {
  std::uint64_t request_id = 0;
  static constexpr auto schema() {
    return json::record<RequestIdArgs>("RequestIdArgs", 0, json::required("requestId", &RequestIdArgs::request_id));
  }
};

// Both keys are required and there is no id, unlike DriverContactUpdateArgs, which names the
// contact it changes under "id".
struct DriverContactArgs {
  std::string name;
  std::string email;
  static constexpr auto schema() {
    return json::record<DriverContactArgs>("DriverContactArgs",
                                           0,
                                           json::required("name", &DriverContactArgs::name),
                                           json::required("email", &DriverContactArgs::email));
  }
};

// All three keys are required, so an update always carries both the name and the email, even when
// only one of them differs.
struct DriverContactUpdateArgs {
  std::uint64_t id = 0;
  std::string name;
  std::string email;
  static constexpr auto schema() {
    return json::record<DriverContactUpdateArgs>("DriverContactUpdateArgs",
                                                 0,
                                                 json::required("id", &DriverContactUpdateArgs::id),
                                                 json::required("name", &DriverContactUpdateArgs::name),
                                                 json::required("email", &DriverContactUpdateArgs::email));
  }
};

}  // namespace commands
