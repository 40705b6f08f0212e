// Place search behind the page's location fields: the public OpenStreetMap
// Nominatim service (or the origin BRV_PLACES_BASE_URL names), asked at most
// once a second from the whole process, with recent answers reused, as the
// service's usage policy asks of its clients.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/place_hits.h"
#include "error/result.h"
#include "net/http.h"
#include "runtime/runtime.h"

namespace commands {

inline constexpr const char* kEnvPlacesBaseUrl = "BRV_PLACES_BASE_URL";
inline constexpr std::string_view kDefaultPlacesOrigin = "https://nominatim.openstreetmap.org";

// The search service's origin: BRV_PLACES_BASE_URL when it is set and passes
// the base-URL rule (https, or http on a loopback host), trailing "/"
// removed; otherwise the public service.
std::string places_origin();

// "/search?format=json&addressdetails=1&limit={limit}&countrycodes=pl&q={query, percent-encoded}"
std::string place_search_target(std::string_view query, std::uint32_t limit);

// The time source of the pacing between requests.
class PaceClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~PaceClock() = default;
  virtual time_point now() = 0;
  // Returns at `t` or later.
  virtual app::Task<void> wait_until(time_point t) = 0;
};
// The steady clock and a timer on the current task's executor.
std::shared_ptr<PaceClock> steady_pace_clock();

// One search service client: the one-second spacing between request starts
// and the cache of recent answers. A burst of searches queues, each waiting
// for its turn; none is dropped.
class PlaceSearch {
 public:
  static constexpr std::chrono::seconds kSpacing{1};
  static constexpr std::size_t kCacheEntries = 64;
  static constexpr std::chrono::minutes kCacheLife{10};

  explicit PlaceSearch(std::shared_ptr<PaceClock> clock = steady_pace_clock());

  // The process-wide instance every command uses.
  static PlaceSearch& shared();

  // The trimmed query shorter than 2 bytes gives no hits and sends nothing.
  // A transport failure is AppError Network; a status outside 200-299 is
  // AppError::from_api; a reply that is not a list gives no hits. Only
  // successful answers that read as a list are kept. The cache is looked at
  // again once the turn has come: an identical search that went first may
  // have answered meanwhile.
  app::Task<Result<std::vector<PlaceHit>>> search(std::shared_ptr<net::HttpClient> client, std::string query,
                                                  std::uint32_t limit);

  // Empties the cache and lets the next request go at once (tests).
  void reset();

 private:
  struct Entry {
    std::string url;
    std::vector<PlaceHit> hits;
    PaceClock::time_point stored;
  };
  std::optional<std::vector<PlaceHit>> cached(const std::string& url);
  void keep(const std::string& url, const std::vector<PlaceHit>& hits);
  PaceClock::time_point reserve_start();

  std::shared_ptr<PaceClock> clock_;
  std::mutex mutex_;
  std::list<Entry> cache_;  // most recently used first
  std::optional<PaceClock::time_point> next_start_;
};

// The search through the shared client of the process.
app::Task<Result<std::vector<PlaceHit>>> nominatim_search(std::shared_ptr<net::HttpClient> client, std::string query,
                                                          std::uint32_t limit);

// "brivolta-provider-desktop/{version} ({application identifier})"
std::string place_search_user_agent();

}  // namespace commands
