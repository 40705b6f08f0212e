#include "ws/message.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "json/reader.h"

namespace ws {
namespace {

using Json = nlohmann::json;

// The value at a path of object keys, or null when some step is missing
// (walked by hand so that nothing can throw).
const Json* at(const Json& doc, std::initializer_list<std::string_view> path) {
  const Json* cur = &doc;
  for (std::string_view key : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

// Only a non-negative integer literal: 12.0, -3, "17" and null yield nothing.
std::optional<std::uint64_t> id_of(const Json* v) {
  if (v == nullptr || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<double> coordinate_of(const Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::string> text_of(const Json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<FeedMessage> new_request(const Json& doc) {
  // The top-level "order_id" counts only when the data pointer is absent
  // altogether, not when it holds something unusable.
  const Json* pointed = at(doc, {"data", "assistance_request_id"});
  const std::optional<std::uint64_t> id = pointed != nullptr ? id_of(pointed) : id_of(at(doc, {"order_id"}));
  if (!id || *id == 0) return std::nullopt;
  NewRequestMessage m;
  m.id = *id;
  m.latitude = coordinate_of(at(doc, {"data", "location", "latitude"}));
  m.longitude = coordinate_of(at(doc, {"data", "location", "longitude"}));
  m.request_type = text_of(at(doc, {"data", "request_type"}));
  m.description = text_of(at(doc, {"data", "description"}));
  return m;
}

OfferAcceptedMessage offer_accepted(const Json& doc) {
  std::optional<std::uint64_t> order = id_of(at(doc, {"order_id"}));
  if (!order) order = id_of(at(doc, {"data", "assistance_request_id"}));
  const Json* offer_value = at(doc, {"data", "offer_id"});
  if (offer_value == nullptr) offer_value = at(doc, {"data", "id"});
  return OfferAcceptedMessage{order.value_or(0), id_of(offer_value)};
}

}  // namespace

std::optional<FeedMessage> read_feed_message(std::string_view text) {
  const json::Expected<Json> parsed = json::read<Json>(text);
  if (!parsed.ok()) return std::nullopt;
  const Json& doc = parsed.value();
  const Json* type = at(doc, {"type"});
  if (type == nullptr || !type->is_string()) return std::nullopt;
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "assistance_request.new") return new_request(doc);
  if (kind == "assistance_request.updated") return RequestUpdatedMessage{};
  if (kind == "offer.accepted") return offer_accepted(doc);
  return std::nullopt;
}

}  // namespace ws
