/*
 * Runs paced, cached place searches over HTTP. PlaceSearch keeps, under one mutex, a
 * most-recent-first list of results keyed by full request URL and the earliest time the next
 * request may start. search trims the query, builds the URL and checks the cache. It then reserves
 * a start slot, waits on the PaceClock, checks the cache again, and only then sends, keeping only
 * replies that read. The clock is injectable, and nominatim_search always uses the process-wide
 * instance, whose real clock is SteadyPaceClock.
 */
#include "commands/place_search.h"

#include <cstdlib>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api/models/company.h"
#include "api/percent.h"
#include "build_config.h"
#include "config/base_url.h"

namespace commands {
namespace {

class SteadyPaceClock final : public PaceClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  app::Task<void> wait_until(time_point t) override {
    // as_tuple turns a timer error such as cancellation into a value that is ignored, so the wait
    // simply returns.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, t);
    (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
};

}  // namespace

std::string places_origin() {
  // The environment override is used only when non-empty and accepted. Trailing slashes are
  // stripped because the target already starts with '/'.
  if (const char* v = std::getenv(kEnvPlacesBaseUrl); v && *v && config::is_acceptable_base_url(v)) {
    std::string origin(v);
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
  }
  return std::string(kDefaultPlacesOrigin);
}

std::string place_search_target(std::string_view query, std::uint32_t limit) {
  std::string t = "/search?format=json&addressdetails=1&limit=";
  t += std::to_string(limit);
  t += "&countrycodes=pl&q=";
  api::append_percent_encoded(t, query);
  return t;
}

std::shared_ptr<PaceClock> steady_pace_clock() { return std::make_shared<SteadyPaceClock>(); }

std::string place_search_user_agent() { return std::string(BRV_USER_AGENT) + " (" + BRV_APP_ID + ")"; }

PlaceSearch::PlaceSearch(std::shared_ptr<PaceClock> clock) : clock_(std::move(clock)) {}

PlaceSearch& PlaceSearch::shared() {
  // Never destroyed: a search may still run while the process ends.
  static PlaceSearch* instance = new PlaceSearch();
  return *instance;
}

void PlaceSearch::reset() {
  std::lock_guard lock(mutex_);
  cache_.clear();
  next_start_.reset();
}

std::optional<std::vector<PlaceHit>> PlaceSearch::cached(const std::string& url) {
  std::lock_guard lock(mutex_);
  const auto now = clock_->now();
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->url != url) continue;
    // An expired entry is removed on lookup and counts as a miss.
    if (now - it->stored >= kCacheLife) {
      cache_.erase(it);
      return std::nullopt;
    }
    // splice moves the hit to the front without copying, so the list stays ordered by most recent
    // use.
    cache_.splice(cache_.begin(), cache_, it);
    return cache_.front().hits;
  }
  return std::nullopt;
}

void PlaceSearch::keep(const std::string& url, const std::vector<PlaceHit>& hits) {
  std::lock_guard lock(mutex_);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    // Removing an earlier entry for the same URL keeps each URL in the list at most once.
    if (it->url == url) {
      cache_.erase(it);
      break;
    }
  }
  cache_.push_front(Entry{url, hits, clock_->now()});
  // Past the limit, the back entry, the least recently used one, is dropped.
  if (cache_.size() > kCacheEntries) cache_.pop_back();
}

PaceClock::time_point PlaceSearch::reserve_start() {
  std::lock_guard lock(mutex_);
  const auto now = clock_->now();
  // Each call pushes the next slot kSpacing later. Three calls at the same moment get now,
  // now+kSpacing and now+2·kSpacing.
  const auto start = next_start_ && *next_start_ > now ? *next_start_ : now;
  next_start_ = start + kSpacing;
  return start;
}

app::Task<Result<std::vector<PlaceHit>>> PlaceSearch::search(std::shared_ptr<net::HttpClient> client, std::string query,
                                                             std::uint32_t limit) {
  const std::string_view trimmed = api::models::trim_white_space(query);
  // Queries under two characters after trimming return no hits, without a request or a cache
  // entry.
  if (trimmed.size() < 2) co_return std::vector<PlaceHit>{};

  net::HttpRequest req;
  req.method = "GET";
  req.url = places_origin() + place_search_target(trimmed, limit);
  req.headers = {{"User-Agent", place_search_user_agent()}, {"Accept-Language", "pl"}};
  // The cache is checked before reserving a slot, so a hit never delays later searches.
  if (auto hit = cached(req.url)) co_return std::move(*hit);

  const auto start = reserve_start();
  if (start > clock_->now()) {
    co_await clock_->wait_until(start);
    // A search for the same URL may have stored its hits during the wait.
    if (auto hit = cached(req.url)) co_return std::move(*hit);
  }

  if (!client) co_return AppError::network("no HTTP client");
  // The URL is copied here because req is moved into send.
  const std::string url = req.url;
  auto reply = co_await client->send(std::move(req));
  if (!reply) co_return reply.take_error();
  if (reply->status < 200 || reply->status > 299) co_return AppError::from_api(reply->status, reply->body);
  std::optional<std::vector<PlaceHit>> hits = read_place_hits(reply->body);
  // A reply that does not read (a busy page, an error object) is no answer
  // to keep for the next ten minutes.
  if (!hits) co_return std::vector<PlaceHit>{};
  keep(url, *hits);
  co_return std::move(*hits);
}

app::Task<Result<std::vector<PlaceHit>>> nominatim_search(std::shared_ptr<net::HttpClient> client, std::string query,
                                                          std::uint32_t limit) {
  return PlaceSearch::shared().search(std::move(client), std::move(query), limit);
}

}  // namespace commands
