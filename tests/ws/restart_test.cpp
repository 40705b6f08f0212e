// Fault injection: the marketplace is killed and restarted many times during
// one session while new requests keep arriving by feed and by poll. Every
// request must be announced exactly once, and the loop must reach
// "connected" again after each restart.
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "runtime/log.h"
#include "rig.h"

namespace {

using namespace std::chrono_literals;
using feedtest::FeedRig;
using feedtest::status_json;

constexpr int kRestarts = 50;

nlohmann::json pending_request(std::uint64_t id) {
  return {{"id", id}, {"emergency_status", "PENDING"}, {"latitude", 52.2300}, {"longitude", 21.0100}};
}

std::string new_request(std::uint64_t id) {
  return R"({"type":"assistance_request.new","data":{"assistance_request_id":)" + std::to_string(id) +
         R"(,"location":{"latitude":52.23,"longitude":21.01}}})";
}

// The marketplace's data outlives its process: each start gets every request
// created so far and no others.
std::unique_ptr<fake::Marketplace> start_market(std::uint16_t port, const std::vector<std::uint64_t>& ids) {
  fake::Options o;
  o.port = port;
  auto m = std::make_unique<fake::Marketplace>(o);
  nlohmann::json data = m->data();
  data["service_requests"] = nlohmann::json::array();
  m->load_fixture(data);
  m->set_accept_any_token(true);
  for (std::uint64_t id : ids) m->add_service_request(pending_request(id));
  return m;
}

TEST(FeedRestarts, EveryRequestAnnouncedOnceAcrossRestarts) {
  diag::Capture quiet;  // one warning per restart
  std::vector<std::uint64_t> created;
  auto market = start_market(0, created);
  const std::uint16_t port = market->port();

  FeedRig rig(*market);
  rig.options.timing.unit = 5ms;  // the longest wait is then 150 ms
  rig.options.timing.poll_period = 40ms;
  rig.sign_in();
  rig.set_base_location(52.23, 21.01);
  rig.start();
  rig.set_online(true);

  std::size_t connected_before = 0;
  for (int round = 0; round < kRestarts; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    // Reconnected within the back-off bound (the limit here is only a net
    // for a wedged loop).
    ASSERT_TRUE(rig.desk.wait_count("event ws:status", connected_before + 1, status_json("connected"), 20s));
    connected_before = rig.desk.count("event ws:status", status_json("connected"));
    ASSERT_TRUE(market->wait_for_feed_clients(1));

    const std::uint64_t by_feed = 10'000 + static_cast<std::uint64_t>(round) * 10;
    const std::uint64_t by_both = by_feed + 1;
    const std::uint64_t by_poll = by_feed + 2;
    for (std::uint64_t id : {by_feed, by_both, by_poll}) {
      created.push_back(id);
      market->add_service_request(pending_request(id));
    }
    market->feed_push(new_request(by_feed));
    market->feed_push(new_request(by_both));
    market->feed_push(new_request(by_feed));  // sent twice by the server
    if (round % 2 == 0) {
      // Let the feed deliver before the kill; odd rounds kill at once and
      // leave the pushed requests to the poll.
      ASSERT_TRUE(rig.desk.wait_count("event request:new", 1, "{\"id\":" + std::to_string(by_both) + "}", 20s));
    }
    market.reset();  // killed
    market = start_market(port, created);
  }

  // Nothing lost: the poll finds whatever the feed did not deliver.
  for (std::uint64_t id : created) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(rig.desk.wait_count("event request:new", 1, "{\"id\":" + std::to_string(id) + "}", 20s));
  }
  rig.stop();

  std::map<std::string, int> times;
  for (const std::string& p : rig.desk.payloads("event request:new")) ++times[p];
  EXPECT_EQ(times.size(), created.size());
  for (const auto& [payload, n] : times) EXPECT_EQ(n, 1) << payload;
  EXPECT_EQ(rig.desk.count("notify"), created.size());
}

}  // namespace
