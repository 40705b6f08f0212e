// TEMPORARY: runs bodies written in the typed-argument form on the string-keyed
// dispatcher until the typed dispatcher lands; removed at that merge.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "api/models/forms.h"
#include "commands/dispatcher.h"
#include "commands/provider_commands.h"
#include "commands/requests_commands.h"
#include "commands/route_commands.h"
#include "commands/team_commands.h"

namespace commands::interim {

// This alias is local to the namespace and hides the dispatcher's commands::Task here, which is
// why add spells that one out in full.
template <class T>
using Task = boost::asio::awaitable<T>;

// Each overload builds its struct from the call's keys, and the null pointer parameter only picks
// the overload by type. The braces fill members in declaration order, so their order must follow
// the struct's fields.
inline IdArgs from_call(const Call& c, IdArgs*) { return {c.u64("id")}; }
inline OfferCreateArgs from_call(const Call& c, OfferCreateArgs*) {
  return {c.record<api::models::OfferForm>("form")};
}
inline ClusterOfferCreateArgs from_call(const Call& c, ClusterOfferCreateArgs*) {
  return {c.record<api::models::ClusterOfferForm>("form")};
}
inline AssignDriverArgs from_call(const Call& c, AssignDriverArgs*) {
  return {c.u64("requestId"), c.opt_u64("assignedUserId")};
}
inline SendFulfillmentLinkArgs from_call(const Call& c, SendFulfillmentLinkArgs*) {
  return {c.u64("requestId"), c.text("email"), c.opt_text("name")};
}
inline RequestIdArgs from_call(const Call& c, RequestIdArgs*) { return {c.u64("requestId")}; }
inline DriverContactArgs from_call(const Call& c, DriverContactArgs*) { return {c.text("name"), c.text("email")}; }
inline DriverContactUpdateArgs from_call(const Call& c, DriverContactUpdateArgs*) {
  return {c.u64("id"), c.text("name"), c.text("email")};
}
inline PaymentPreferencesSetArgs from_call(const Call& c, PaymentPreferencesSetArgs*) {
  return {c.opt_boolean("acceptCash"), c.opt_boolean("acceptOnline"), c.opt_boolean("acceptKlarna")};
}
inline RouteSlotsMineArgs from_call(const Call& c, RouteSlotsMineArgs*) { return {c.opt_text("status")}; }
inline RouteSlotCreateArgs from_call(const Call& c, RouteSlotCreateArgs*) {
  return {c.record<api::models::CreateRouteSlotForm>("form")};
}

// Wraps a typed body in the Call-taking form that the dispatcher stores. The arguments are decoded
// from c before c is moved into the body; swapping those two steps would read a moved-from call.
// The dispatcher's Status comes back unchanged.
template <class Args>
Status add(Dispatcher& d, std::string_view name, Task<Reply> (*body)(Call, Args)) {
  return d.add(name, [body](Call c) -> commands::Task {
    Args a = from_call(c, static_cast<Args*>(nullptr));
    return body(std::move(c), std::move(a));
  });
}
// Bodies that take no typed arguments go to the dispatcher as they are.
inline Status add(Dispatcher& d, std::string_view name, Task<Reply> (*body)(Call)) { return d.add(name, body); }

inline void add_record_readers(Dispatcher& d) {
  d.add_record_reader("OfferForm", record_reader<api::models::OfferForm>());
  d.add_record_reader("ClusterOfferForm", record_reader<api::models::ClusterOfferForm>());
  d.add_record_reader("CreateRouteSlotForm", record_reader<api::models::CreateRouteSlotForm>());
}

}  // namespace commands::interim
