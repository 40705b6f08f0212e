// Reading one live-feed message into what it asks of the program. Pure (no
// state, no desktop), so the fuzzer and the tests can take it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ws {

// "assistance_request.new" with a usable request id (never 0).
struct NewRequestMessage {
  std::uint64_t id = 0;
  // The distance filter applies only when both are there.
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::string> request_type;
  std::optional<std::string> description;
  friend bool operator==(const NewRequestMessage&, const NewRequestMessage&) = default;
};

// "assistance_request.updated": passed on to the page as the text received.
struct RequestUpdatedMessage {
  friend bool operator==(const RequestUpdatedMessage&, const RequestUpdatedMessage&) = default;
};

// "offer.accepted".
struct OfferAcceptedMessage {
  std::uint64_t order_id = 0;  // 0 when the message names no order
  std::optional<std::uint64_t> offer_id;
  friend bool operator==(const OfferAcceptedMessage&, const OfferAcceptedMessage&) = default;
};

using FeedMessage = std::variant<NewRequestMessage, RequestUpdatedMessage, OfferAcceptedMessage>;

// None for a text that the program's strict JSON reader refuses (nesting
// past its depth limit included, so no message can exhaust the stack), for a
// value that is not an object, for a "type" that is none of the three kinds
// (compared exactly; a "type" that is not a string matches none), and for a
// new request without a usable id.
std::optional<FeedMessage> read_feed_message(std::string_view text);

}  // namespace ws
