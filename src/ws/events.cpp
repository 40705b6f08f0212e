#include "ws/events.h"

#include <variant>

#include "api/geo.h"
#include "i18n/lang.h"
#include "notify/notify.h"
#include "ws/message.h"

namespace ws {
namespace {

// Outside the radius only when the distance is known and larger; a NaN
// distance passes like an equal one.
bool outside_radius(const config::AppState& state, double lat, double lng) {
  return state.settings.read([&](const config::AppSettings& s) {
    if (!s.base_latitude || !s.base_longitude) return false;
    return api::great_circle_km(*s.base_latitude, *s.base_longitude, lat, lng) > s.radius_km;
  });
}

void new_request(const app::AppHandle& app, config::AppState& state, const NewRequestMessage& m) {
  if (m.latitude && m.longitude && outside_radius(state, *m.latitude, *m.longitude)) return;
  if (!mark_announced(state, m.id)) return;
  announce_request(app, m.id, m.request_type.value_or(std::string(kDefaultTypeKey)), m.description.value_or(""));
  app.tray.set_alert();
}

void offer_accepted(const app::AppHandle& app, const OfferAcceptedMessage& m) {
  notify::show_simple(app, i18n::offer_accepted_title(), i18n::notify_offer_accepted_body(m.order_id));
  app.tray.set_alert();
  app.window.show();
  app.window.focus();

  // Written by hand: the page reads "order_id" before "offer_id".
  std::string payload = "{\"order_id\":" + std::to_string(m.order_id) + ",\"offer_id\":";
  payload += m.offer_id ? std::to_string(*m.offer_id) : "null";
  payload += '}';
  app.events.emit("offer:accepted", std::move(payload));
  if (m.order_id != 0) app.events.emit("notify:open_request", "{\"id\":" + std::to_string(m.order_id) + "}");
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
  const std::optional<FeedMessage> message = read_feed_message(text);
  if (!message) return;
  if (const auto* m = std::get_if<NewRequestMessage>(&*message)) {
    new_request(app, state, *m);
  } else if (std::holds_alternative<RequestUpdatedMessage>(*message)) {
    // The text as received: the reader has taken it for one JSON value, and
    // nothing is lost or reordered on its way to the page.
    app.events.emit("request:updated", std::string(text));
  } else if (const auto* a = std::get_if<OfferAcceptedMessage>(&*message)) {
    offer_accepted(app, *a);
  }
}

}  // namespace ws
