/*
 * Implements the new-jobs list, the request and cluster reads, and quote creation. base_of copies
 * the base coordinates and radius from the settings before any request is sent. Those values
 * become the centre of the list query and the provider position sent with offers. requests_list
 * fails with kMissingBaseText when there is no base, and it recomputes already_offered from the
 * provider's own offers. offer_create reads the request first to compute the great-circle distance
 * from the base, while cluster offers send the position but no distance.
 */
#include "commands/requests_commands.h"

#include <unordered_set>
#include <utility>

#include "api/client.h"
#include "api/geo.h"
#include "json/writer.h"

namespace commands {
namespace {

// Snapshot of the settings these commands need; either coordinate may be absent when no base has
// been chosen.
struct Base {
  std::optional<double> latitude;
  std::optional<double> longitude;
  double radius_km = 0.0;
};

// Copied under the read lock, which is released before anything is sent.
Base base_of(const config::AppState& state) {
  return state.settings.read([](const config::AppSettings& s) {
    return Base{s.base_latitude, s.base_longitude, s.radius_km};
  });
}

Task<Reply> requests_list(Call c) {
  const config::SharedState& state = c.state();
  const Base base = base_of(*state);
  // Both coordinates must be set, and one without the other counts as no base.
  if (!base.latitude || !base.longitude) co_return AppError::msg(kMissingBaseText);

  api::models::ListQuery query;
  query.lat = *base.latitude;
  query.lng = *base.longitude;
  // radius_km goes to the API unchanged as max_distance.
  query.max_distance = base.radius_km;
  const api::ApiClient api(state);
  auto list = co_await api.service_requests(std::move(query));
  if (!list) co_return list.take_error();

  // The server's own "already_offered" is not trusted: the provider's offers,
  // whatever their status, decide it.
  const std::vector<api::models::OfferItem> offers = co_await api.offers_mine();
  std::unordered_set<std::uint64_t> offered;
  for (const auto& o : offers) offered.insert(o.assistance_request_id);
  // Every row is overwritten, true or false. For example, offers for requests 5 and 9 mark only
  // rows 5 and 9, whatever the server said.
  for (auto& r : *list) r.already_offered = offered.contains(r.id);
  co_return json::write(*list);
}

Task<Reply> request_get(Call c, IdArgs a) {
  auto details = co_await api::ApiClient(c.state()).service_request(a.id);
  if (!details) co_return details.take_error();
  co_return json::write(*details);
}

Task<Reply> offer_create(Call c, OfferCreateArgs a) {
  const Base base = base_of(*c.state());
  const api::ApiClient api(c.state());
  // Fetched for its coordinates. A request that cannot be read fails the command before the offer
  // is sent.
  auto request = co_await api.service_request(a.form.assistance_request_id);
  if (!request) co_return request.take_error();

  api::models::CreateOfferBody body{std::move(a.form), {}};
  body.position.provider_latitude = base.latitude;
  body.position.provider_longitude = base.longitude;
  // Without a full base the offer is still sent, with whatever coordinates exist and no distance.
  if (base.latitude && base.longitude)
    body.position.approx_distance =
        api::great_circle_km(*base.latitude, *base.longitude, request->latitude, request->longitude);
  auto offer = co_await api.offer_create(std::move(body));
  if (!offer) co_return offer.take_error();
  co_return json::write(*offer);
}

Task<Reply> cluster_get(Call c, IdArgs a) {
  auto cluster = co_await api::ApiClient(c.state()).cluster_get(a.id);
  if (!cluster) co_return cluster.take_error();
  co_return json::write(*cluster);
}

Task<Reply> cluster_offer_create(Call c, ClusterOfferCreateArgs a) {
  const Base base = base_of(*c.state());
  // The cluster id travels in the path only, and no distance is sent: a
  // cluster has many stops.
  const std::uint64_t cluster_id = a.form.cluster_id;
  api::models::CreateClusterOffersBody body{std::move(a.form), {}};
  body.position.provider_latitude = base.latitude;
  body.position.provider_longitude = base.longitude;
  auto answer = co_await api::ApiClient(c.state()).cluster_offers_create(cluster_id, std::move(body));
  if (!answer) co_return answer.take_error();
  // The cluster answer is serialised with json::dump, not json::write.
  co_return json::dump(*answer);
}

}  // namespace

// Returns at the first failed registration, so later commands are not added.
Status register_requests_commands(Dispatcher& d) {
  if (Status s = d.add("requests_list", requests_list); !s) return s;
  if (Status s = d.add("request_get", request_get); !s) return s;
  if (Status s = d.add("offer_create", offer_create); !s) return s;
  if (Status s = d.add("cluster_get", cluster_get); !s) return s;
  return d.add("cluster_offer_create", cluster_offer_create);
}

}  // namespace commands
