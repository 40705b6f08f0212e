// Offer (quote) records, the bodies that send quotes, and the fulfilment-link
// results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/models/forms.h"
#include "api/models/requests.h"
#include "json/reader.h"

namespace api::models {

// One offer as the marketplace returns it.
struct OfferItem {
  std::uint64_t id = 0;
  std::uint64_t assistance_request_id = 0;
  std::optional<std::string> status;
  std::optional<double> travel_cost_gross;
  std::optional<double> assistance_cost_gross;
  std::optional<std::string> description;

  static constexpr auto schema() {
    using O = OfferItem;
    return json::record<O>("OfferItem",
                           6,
                           json::required("id", &O::id),
                           json::required("assistance_request_id", &O::assistance_request_id),
                           json::field("status", &O::status),
                           json::field("travel_cost_gross", &O::travel_cost_gross),
                           json::field("assistance_cost_gross", &O::assistance_cost_gross),
                           json::field("description", &O::description));
  }
  friend bool operator==(const OfferItem&, const OfferItem&) = default;
};

// Where the provider sets out from, sent with a quote when known.
struct ProviderPosition {
  std::optional<double> provider_latitude;
  std::optional<double> provider_longitude;
  std::optional<double> approx_distance;

  static constexpr auto schema() {
    using P = ProviderPosition;
    return json::record<P>("ProviderPosition",
                           0,
                           json::field("provider_latitude", &P::provider_latitude),
                           json::field("provider_longitude", &P::provider_longitude),
                           json::field("approx_distance", &P::approx_distance));
  }
};

// Body of the request that creates an offer: the page's form and the
// provider's position (keys in ascending byte order, unset ones left out).
struct CreateOfferBody {
  OfferForm form;
  ProviderPosition position;

  nlohmann::json to_value() const;
};

// Body that quotes a delivery cluster: the page's form (its cluster id goes
// in the path) and the provider's position.
struct CreateClusterOffersBody {
  ClusterOfferForm form;
  ProviderPosition position;

  nlohmann::json to_value() const;
};

// Answer to sending a fulfilment link.
struct FulfillmentLinkResult {
  std::string email;
  std::string url;
  bool sent = false;
  std::optional<std::string> sent_at;
  std::optional<AssignedDriver> assigned_driver;

  static constexpr auto schema() {
    using L = FulfillmentLinkResult;
    return json::record<L>("FulfillmentLinkResult",
                           2,
                           json::required("email", &L::email),
                           json::required("url", &L::url),
                           json::field("sent", &L::sent),
                           json::field("sent_at", &L::sent_at),
                           json::field("assigned_driver", &L::assigned_driver));
  }
  friend bool operator==(const FulfillmentLinkResult&, const FulfillmentLinkResult&) = default;
};

// Answer to revoking the fulfilment link.
struct RevokeFulfillmentLinkResult {
  bool ok = false;
  bool revoked = false;
  std::optional<AssignedDriver> assigned_driver;

  static constexpr auto schema() {
    using L = RevokeFulfillmentLinkResult;
    return json::record<L>("RevokeFulfillmentLinkResult",
                           0,
                           json::field("ok", &L::ok),
                           json::field("revoked", &L::revoked),
                           json::field("assigned_driver", &L::assigned_driver));
  }
  friend bool operator==(const RevokeFulfillmentLinkResult&, const RevokeFulfillmentLinkResult&) = default;
};

// The offers reply, read leniently; never fails: the strict list when it
// reads, else every element of a JSON array that reads on its own (an object
// by the object rules with the last repeat of a key winning, or an array of
// exactly six values), in order; anything else gives an empty list.
std::vector<OfferItem> read_offer_list_lenient(std::string_view text);

}  // namespace api::models
