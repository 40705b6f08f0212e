// Place search and the provider's base: "places_search",
// "provider_addresses" and "use_provider_address".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "commands/place_search.h"
#include "json/reader.h"

namespace commands {

// One company address as the page's picker shows it.
struct ProviderAddressDto {
  // Server id of the address, which use_provider_address matches against addressId.
  std::uint64_t id = 0;
  // Filled from display_line, and reused as the base label when this address is chosen.
  std::string label;
  // This and the next three parts are copied from the API record as they are, and any of them may
  // be absent.
  std::optional<std::string> company_name;
  std::optional<std::string> street_with_number;
  std::optional<std::string> postal_code;
  std::optional<std::string> city;
  // False when the API record leaves the flag out, and the same holds for the branch flag.
  bool is_invoice_address = false;
  bool is_branch_address = false;

  // These keys are the ones the page reads. They are snake_case, unlike the camelCase addressId of
  // UseProviderAddressArgs.
  static constexpr auto schema() {
    return json::record<ProviderAddressDto>("ProviderAddressDto",
                                            0,
                                            json::required("id", &ProviderAddressDto::id),
                                            json::required("label", &ProviderAddressDto::label),
                                            json::field("company_name", &ProviderAddressDto::company_name),
                                            json::field("street_with_number", &ProviderAddressDto::street_with_number),
                                            json::field("postal_code", &ProviderAddressDto::postal_code),
                                            json::field("city", &ProviderAddressDto::city),
                                            json::field("is_invoice_address", &ProviderAddressDto::is_invoice_address),
                                            json::field("is_branch_address", &ProviderAddressDto::is_branch_address));
  }
  // Memberwise equality over all eight fields.
  friend bool operator==(const ProviderAddressDto&, const ProviderAddressDto&) = default;
};
void write_value(json::Writer& w, const ProviderAddressDto& v);

struct PlacesSearchArgs {
  // Required by the schema. Trimming and the two-byte minimum are left to the search.
  std::string query;
  static constexpr auto schema() {
    return json::record<PlacesSearchArgs>("PlacesSearchArgs", 0, json::required("query", &PlacesSearchArgs::query));
  }
};

struct UseProviderAddressArgs {
  // Read from the camelCase key addressId, which the schema requires.
  std::uint64_t address_id = 0;
  static constexpr auto schema() {
    return json::record<UseProviderAddressArgs>(
        "UseProviderAddressArgs", 0, json::required("addressId", &UseProviderAddressArgs::address_id));
  }
};

// Hits asked of the search service by each command.
inline constexpr std::uint32_t kPlacesSearchLimit = 8;
// use_provider_address uses only the first hit, so one is all it asks for.
inline constexpr std::uint32_t kAddressSearchLimit = 1;

Task<Reply> places_search(Call c, PlacesSearchArgs a);
Task<Reply> provider_addresses(Call c);
Task<Reply> use_provider_address(Call c, UseProviderAddressArgs a);

// Registers the three bodies.
Status register_place_commands(Dispatcher& d);

}  // namespace commands
