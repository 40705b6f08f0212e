/*
 * Holds the fixed table of the 38 commands as a compile-time array, each row naming a command and
 * the handles the bridge injects into it. cmd builds the rows at compile time. find_command scans
 * them by name, and command_index turns a row pointer back into its position. command_index
 * therefore needs a pointer into this same array, such as one returned by find_command.
 */
#include "commands/table.h"

#include <initializer_list>

namespace commands {
namespace {

// The list may hold at most kMaxInjected (3) handles, and injected_count ends as the number
// copied.
constexpr CommandSpec cmd(std::string_view name, std::initializer_list<Inject> injected) {
  CommandSpec c;
  c.name = name;
  for (Inject i : injected) c.injected_store[c.injected_count++] = i;
  return c;
}

using enum Inject;

// Rows must not exceed kCommandCount, or the initialiser fails to compile. open_external is the
// one row with no injected handles.
constexpr std::array<CommandSpec, kCommandCount> kTable = {{
    cmd("auth_state", {State}),
    cmd("auth_login_password", {App, State}),
    cmd("auth_login_google", {App, State}),
    cmd("auth_forgot_password", {State}),
    cmd("auth_logout", {App, State, Ws}),
    cmd("settings_get", {State}),
    cmd("settings_set", {App, State}),
    cmd("settings_sync_from_api", {State}),
    cmd("places_search", {State}),
    cmd("provider_addresses", {State}),
    cmd("use_provider_address", {State}),
    cmd("requests_list", {State}),
    cmd("request_get", {State}),
    cmd("orders_history", {State}),
    cmd("provider_profile", {State}),
    cmd("offer_create", {State}),
    cmd("cluster_get", {State}),
    cmd("cluster_offer_create", {State}),
    cmd("route_slots_mine", {State}),
    cmd("route_slot_create", {State}),
    cmd("route_slot_cancel", {State}),
    cmd("route_slot_mark_full", {State}),
    cmd("list_employees", {State}),
    cmd("assign_driver", {State}),
    cmd("send_fulfillment_link", {State}),
    cmd("revoke_fulfillment_link", {State}),
    cmd("list_driver_contacts", {State}),
    cmd("create_driver_contact", {State}),
    cmd("update_driver_contact", {State}),
    cmd("delete_driver_contact", {State}),
    cmd("online_get", {State}),
    cmd("online_set", {App, State, Ws}),
    cmd("online_sync", {App, State, Ws}),
    cmd("payment_preferences_get", {State}),
    cmd("payment_preferences_set", {State}),
    cmd("ws_status", {State}),
    cmd("open_external", {}),
    cmd("export_orders_csv", {State}),
}};

}  // namespace

std::span<const CommandSpec, kCommandCount> command_table() { return kTable; }

// Linear scan over the 38 names. The first match wins, so a repeated name would hide its later
// rows.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& c : kTable) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Pointer difference from the array start. For example, the places_search row gives 8.
std::size_t command_index(const CommandSpec& entry) { return static_cast<std::size_t>(&entry - kTable.data()); }

}  // namespace commands
