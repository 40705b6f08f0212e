// "requests_list", "request_get", "offer_create", "cluster_get" and
// "cluster_offer_create": the new-jobs list, request detail and quotes.
#pragma once

#include "api/models/forms.h"
#include "commands/workflow_commands.h"
#include "json/reader.h"

namespace commands {

struct OfferCreateArgs {
  api::models::OfferForm form;
  static constexpr auto schema() {
    return json::record<OfferCreateArgs>("OfferCreateArgs", 0, json::required("form", &OfferCreateArgs::form));
  }
};

struct ClusterOfferCreateArgs {
  api::models::ClusterOfferForm form;
  static constexpr auto schema() {
    return json::record<ClusterOfferCreateArgs>(
        "ClusterOfferCreateArgs", 0, json::required("form", &ClusterOfferCreateArgs::form));
  }
};

// The one message of a list asked for before the base is set; Polish in
// both interface languages.
inline constexpr const char* kMissingBaseText =
    "Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość).";

}  // namespace commands
