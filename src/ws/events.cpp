#include "ws/events.h"

#include <nlohmann/json.hpp>

#include "i18n/lang.h"
#include "notify/notify.h"
#include "api/geo.h"

namespace ws {
namespace {

using nlohmann::json;

// The value at a path of object keys, or null when some step is missing
// (walked by hand so that nothing can throw).
const json* at(const json& doc, std::initializer_list<std::string_view> path) {
  const json* cur = &doc;
  for (std::string_view key : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

// Only a non-negative integer literal: 12.0, -3, "17" and null yield nothing.
std::optional<std::uint64_t> id_of(const json* v) {
  if (v == nullptr || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<double> coordinate_of(const json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::string> text_of(const json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Outside the radius only when the distance is known and larger; a NaN
// distance passes like an equal one.
bool outside_radius(const config::AppState& state, double lat, double lng) {
  return state.settings.read([&](const config::AppSettings& s) {
    if (!s.base_latitude || !s.base_longitude) return false;
    return api::great_circle_km(*s.base_latitude, *s.base_longitude, lat, lng) > s.radius_km;
  });
}

void new_request(const app::AppHandle& app, config::AppState& state, const json& doc) {
  const json* pointed = at(doc, {"data", "assistance_request_id"});
  const std::optional<std::uint64_t> id = pointed != nullptr ? id_of(pointed) : id_of(at(doc, {"order_id"}));
  if (!id || *id == 0) return;

  const auto lat = coordinate_of(at(doc, {"data", "location", "latitude"}));
  const auto lng = coordinate_of(at(doc, {"data", "location", "longitude"}));
  if (lat && lng && outside_radius(state, *lat, *lng)) return;

  if (!mark_announced(state, *id)) return;
  const std::string type_key = text_of(at(doc, {"data", "request_type"})).value_or(std::string(kDefaultTypeKey));
  const std::string description = text_of(at(doc, {"data", "description"})).value_or("");
  announce_request(app, *id, type_key, description);
  app.tray.set_alert();
}

void offer_accepted(const app::AppHandle& app, const json& doc) {
  std::optional<std::uint64_t> order = id_of(at(doc, {"order_id"}));
  if (!order) order = id_of(at(doc, {"data", "assistance_request_id"}));
  const std::uint64_t order_id = order.value_or(0);

  const json* offer_value = at(doc, {"data", "offer_id"});
  if (offer_value == nullptr) offer_value = at(doc, {"data", "id"});
  const std::optional<std::uint64_t> offer_id = id_of(offer_value);

  notify::show_simple(app, i18n::offer_accepted_title(), i18n::notify_offer_accepted_body(order_id));
  app.tray.set_alert();
  app.window.show();
  app.window.focus();

  // Written by hand: the page reads "order_id" before "offer_id".
  std::string payload = "{\"order_id\":" + std::to_string(order_id) + ",\"offer_id\":";
  payload += offer_id ? std::to_string(*offer_id) : "null";
  payload += '}';
  app.events.emit("offer:accepted", std::move(payload));
  if (order_id != 0) app.events.emit("notify:open_request", "{\"id\":" + std::to_string(order_id) + "}");
}

}  // namespace

bool mark_announced(config::AppState& state, std::uint64_t id) {
  return state.seen_request_ids.write([id](std::unordered_set<std::uint64_t>& seen) { return seen.insert(id).second; });
}

void announce_request(const app::AppHandle& app, std::uint64_t id, std::string_view type_key,
                      std::string_view description) {
  notify::show_new_request(app, id, type_key, description);
  app.events.emit("request:new", "{\"id\":" + std::to_string(id) + "}");
}

void handle_event(const app::AppHandle& app, config::AppState& state, std::string_view text) {
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return;
  auto type_it = doc.find("type");
  if (type_it == doc.end()) return;
  const std::string type = type_it->is_string() ? type_it->get<std::string>() : std::string();

  if (type == "assistance_request.new") {
    new_request(app, state, doc);
  } else if (type == "assistance_request.updated") {
    app.events.emit("request:updated", doc.dump(-1, ' ', false, json::error_handler_t::replace));
  } else if (type == "offer.accepted") {
    offer_accepted(app, doc);
  }
}

}  // namespace ws
