// Feeds arbitrary bytes to every record reader. Besides memory errors it
// checks two properties: a record that reads is written back as text that
// reads to the same record, and the lenient offers reading never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/models/models.h"
#include "property.h"

namespace m = api::models;

namespace {

// A record that reads must survive write -> read -> write unchanged.
template <class T>
void round_trip(std::string_view text) {
  auto first = json::read<T>(text);
  if (!first.ok()) {
    if (first.error().message.empty() || !first.error().has_position()) fuzz::fail("error without message or position");
    return;
  }
  std::string written = json::write(first.value());
  auto second = json::read<T>(written);
  if (!second.ok()) fuzz::fail("written record does not read back");
  if (json::write(second.value()) != written) fuzz::fail("written record changes on a second round");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<m::MeUser>(text);
  round_trip<m::ProviderSpecialization>(text);
  round_trip<m::FirebaseConfig>(text);
  round_trip<std::vector<m::ServiceRequestShort>>(text);
  round_trip<m::ServiceRequestDetails>(text);
  round_trip<std::vector<m::OfferItem>>(text);
  round_trip<m::FulfillmentLinkResult>(text);
  round_trip<m::RevokeFulfillmentLinkResult>(text);
  round_trip<m::DeliveryClusterSummary>(text);
  round_trip<std::vector<m::RouteSlot>>(text);
  round_trip<std::vector<m::ProviderAddress>>(text);
  round_trip<std::vector<m::DriverContact>>(text);
  round_trip<m::PaymentPreferences>(text);
  round_trip<nlohmann::json>(text);
  (void)json::read<json::Skip>(text);
  (void)m::read_offer_list_lenient(text);
  (void)json::read<m::OfferForm>(text, {.positions = false});
  (void)json::read<m::CreateRouteSlotForm>(text, {.positions = false});
  return 0;
}
