#include "commands/table.h"

#include <initializer_list>

namespace commands {
namespace {

constexpr CommandSpec cmd(std::string_view name, std::initializer_list<Inject> injected,
                          std::initializer_list<ArgSpec> args = {}) {
  CommandSpec c;
  c.name = name;
  for (Inject i : injected) c.injected_store[c.injected_count++] = i;
  for (const ArgSpec& a : args) c.arg_store[c.arg_count++] = a;
  return c;
}

constexpr ArgSpec req(std::string_view key, ArgType type) { return {key, type, true, {}}; }
constexpr ArgSpec opt(std::string_view key, ArgType type) { return {key, type, false, {}}; }
constexpr ArgSpec rec(std::string_view key, std::string_view record) { return {key, ArgType::Record, true, record}; }

using enum Inject;
using enum ArgType;

constexpr std::array<CommandSpec, kCommandCount> kTable = {{
    cmd("auth_state", {State}),
    cmd("auth_login_password", {App, State}, {req("email", Text), req("password", Text)}),
    cmd("auth_login_google", {App, State}),
    cmd("auth_forgot_password", {State}, {req("email", Text)}),
    cmd("auth_logout", {App, State, Ws}),
    cmd("settings_get", {State}),
    cmd("settings_set", {App, State}, {rec("settings", "PublicSettings")}),
    cmd("settings_sync_from_api", {State}),
    cmd("places_search", {State}, {req("query", Text)}),
    cmd("provider_addresses", {State}),
    cmd("use_provider_address", {State}, {req("addressId", Unsigned)}),
    cmd("requests_list", {State}),
    cmd("request_get", {State}, {req("id", Unsigned)}),
    cmd("orders_history", {State}),
    cmd("provider_profile", {State}),
    cmd("offer_create", {State}, {rec("form", "OfferForm")}),
    cmd("cluster_get", {State}, {req("id", Unsigned)}),
    cmd("cluster_offer_create", {State}, {rec("form", "ClusterOfferForm")}),
    cmd("route_slots_mine", {State}, {opt("status", Text)}),
    cmd("route_slot_create", {State}, {rec("form", "CreateRouteSlotForm")}),
    cmd("route_slot_cancel", {State}, {req("id", Unsigned)}),
    cmd("route_slot_mark_full", {State}, {req("id", Unsigned)}),
    cmd("list_employees", {State}),
    cmd("assign_driver", {State}, {req("requestId", Unsigned), opt("assignedUserId", Unsigned)}),
    cmd("send_fulfillment_link", {State}, {req("requestId", Unsigned), req("email", Text), opt("name", Text)}),
    cmd("revoke_fulfillment_link", {State}, {req("requestId", Unsigned)}),
    cmd("list_driver_contacts", {State}),
    cmd("create_driver_contact", {State}, {req("name", Text), req("email", Text)}),
    cmd("update_driver_contact", {State}, {req("id", Unsigned), req("name", Text), req("email", Text)}),
    cmd("delete_driver_contact", {State}, {req("id", Unsigned)}),
    cmd("online_get", {State}),
    cmd("online_set", {App, State, Ws}, {req("online", Bool)}),
    cmd("online_sync", {App, State, Ws}),
    cmd("payment_preferences_get", {State}),
    cmd("payment_preferences_set", {State},
        {opt("acceptCash", Bool), opt("acceptOnline", Bool), opt("acceptKlarna", Bool)}),
    cmd("ws_status", {State}),
    cmd("open_external", {}, {req("url", Text)}),
    cmd("export_orders_csv", {State}, {rec("options", "ExportOrdersCsvOptions")}),
}};

}  // namespace

std::span<const CommandSpec, kCommandCount> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& c : kTable) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::size_t command_index(const CommandSpec& entry) { return static_cast<std::size_t>(&entry - kTable.data()); }

}  // namespace commands
