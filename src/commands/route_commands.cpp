#include "commands/route_commands.h"

#include <utility>

#include "api/client.h"
#include "api/models/company.h"
#include "json/writer.h"

namespace commands {
namespace {

// A hint or note of white space only is no hint; any other text goes as typed.
std::optional<std::string> unless_blank(std::optional<std::string> text) {
  if (text && api::models::trim_white_space(*text).empty()) return std::nullopt;
  return text;
}

Task<Reply> route_slots_mine(Call c, RouteSlotsMineArgs a) {
  auto slots = co_await api::ApiClient(c.state()).route_slots_mine(std::move(a.status));
  if (!slots) co_return slots.take_error();
  co_return json::write(*slots);
}

Task<Reply> route_slot_create(Call c, RouteSlotCreateArgs a) {
  api::models::CreateRouteSlotBody body;
  // Without a base the slot is still published, only without its coordinates.
  c.state()->settings.read([&](const config::AppSettings& s) {
    body.base_lat = s.base_latitude;
    body.base_lng = s.base_longitude;
  });
  a.form.time_hint = unless_blank(std::move(a.form.time_hint));
  a.form.notes = unless_blank(std::move(a.form.notes));
  body.form = std::move(a.form);
  auto slot = co_await api::ApiClient(c.state()).route_slot_create(std::move(body));
  if (!slot) co_return slot.take_error();
  co_return json::write(*slot);
}

// Takes the state by value: the body that calls it returns before this runs.
Task<Reply> patch_slot(config::SharedState state, std::uint64_t id, std::string action) {
  auto slot = co_await api::ApiClient(state).route_slot_patch(id, std::move(action));
  if (!slot) co_return slot.take_error();
  co_return json::write(*slot);
}

Task<Reply> route_slot_cancel(Call c, IdArgs a) { return patch_slot(c.state(), a.id, "cancel"); }
Task<Reply> route_slot_mark_full(Call c, IdArgs a) { return patch_slot(c.state(), a.id, "full"); }

}  // namespace

Status register_route_commands(Dispatcher& d) {
  if (Status s = d.add("route_slots_mine", route_slots_mine); !s) return s;
  if (Status s = d.add("route_slot_create", route_slot_create); !s) return s;
  if (Status s = d.add("route_slot_cancel", route_slot_cancel); !s) return s;
  return d.add("route_slot_mark_full", route_slot_mark_full);
}

}  // namespace commands
