/*
 * Implements the three place commands. places_search sends free text to the paced place search,
 * and provider_addresses reshapes the provider's company addresses for the page's picker.
 * use_provider_address chains the two. It fetches the addresses again, geocodes the chosen one
 * through the same search asking for one hit, and writes that hit's coordinates and the address
 * label into the settings under one write lock, then persists them to the data directory. Errors
 * from the API or the search are passed up unchanged, while a failed save is only logged.
 */
#include "commands/places_commands.h"

#include <algorithm>

#include "api/client.h"
#include "config/settings_file.h"
#include "runtime/log.h"

namespace commands {

// Writes through the record schema built once at compile time, so the JSON keys and their order
// come from ProviderAddressDto::schema.
void write_value(json::Writer& w, const ProviderAddressDto& v) {
  static constexpr auto kSchema = ProviderAddressDto::schema();
  kSchema.write(w, v);
}

Task<Reply> places_search(Call c, PlacesSearchArgs a) {
  // The query is moved into the search, and kPlacesSearchLimit caps the hits asked for at 8.
  auto hits = co_await nominatim_search(c.state()->client, std::move(a.query), kPlacesSearchLimit);
  if (!hits) co_return hits.take_error();
  co_return json::write(*hits);
}

Task<Reply> provider_addresses(Call c) {
  auto addresses = co_await api::ApiClient(c.state()).provider_addresses();
  if (!addresses) co_return addresses.take_error();
  std::vector<ProviderAddressDto> out;
  out.reserve(addresses->size());
  for (const api::models::ProviderAddress& a : *addresses) {
    // Invoice and branch flags missing from the API record become false, so the page gets a
    // boolean for both in every row.
    out.push_back(ProviderAddressDto{a.id,
                                     a.display_line(),
                                     a.company_name,
                                     a.street_with_number,
                                     a.postal_code,
                                     a.city,
                                     a.is_invoice_address.value_or(false),
                                     a.is_branch_address.value_or(false)});
  }
  co_return json::write(out);
}

Task<Reply> use_provider_address(Call c, UseProviderAddressArgs a) {
  const config::SharedState state = c.state();
  auto addresses = co_await api::ApiClient(state).provider_addresses();
  if (!addresses) co_return addresses.take_error();
  // The id is checked against a fresh fetch of the list, so an id the server no longer returns
  // gives the Polish not-found message.
  const auto found = std::find_if(addresses->begin(), addresses->end(), [&](const api::models::ProviderAddress& x) {
    return x.id == a.address_id;
  });
  if (found == addresses->end()) co_return AppError::msg("Nie znaleziono adresu firmy.");

  const std::string query = found->geocode_query();
  auto hits = co_await nominatim_search(state->client, query, kAddressSearchLimit);
  if (!hits) co_return hits.take_error();
  // A search that succeeds with no hits becomes an error naming the query, so the base is not
  // changed without coordinates.
  if (hits->empty()) co_return AppError::msg("Nie udało się zlokalizować adresu na mapie: " + query);

  const std::string label = found->display_line();
  // kAddressSearchLimit asks the service for one hit, and only the front one is taken.
  const PlaceHit& hit = hits->front();
  // One write lock from the copy to the reply, so a settings change made
  // meanwhile is not lost.
  co_return state->settings.write([&](config::AppSettings& s) {
    // The change is made on the public copy and applied back. Environment secrets are then applied
    // again, before the settings are persisted.
    config::PublicSettings p = s.to_public();
    p.base_label = label;
    p.base_latitude = hit.latitude;
    p.base_longitude = hit.longitude;
    s.apply_public(p);
    s.apply_env_secrets();
    // A failed save does not fail the command: the in-memory settings keep the new base, the reply
    // still carries them, and only a warning is logged.
    if (Status st = config::persist_settings(state->data_dir, s); !st) {
      diag::warn("persist settings: " + st.error().display());
    }
    return s.to_public().to_json();
  });
}

// Stops at the first failed registration and returns its status, so later commands are not added.
Status register_place_commands(Dispatcher& d) {
  Status st = d.add("places_search", places_search);
  if (st.ok()) st = d.add("provider_addresses", provider_addresses);
  if (st.ok()) st = d.add("use_provider_address", use_provider_address);
  return st;
}

}  // namespace commands
