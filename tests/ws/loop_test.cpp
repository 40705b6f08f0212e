// The real socket loop and fallback poll against the loopback fake
// marketplace, with every wait scaled down (FeedTiming). Assertions follow
// the order of what the desktop services received; waits are bounded only
// as a safety net.
#include <thread>

#include <gtest/gtest.h>

#include "i18n/lang.h"
#include "runtime/log.h"
#include "net/test_server.h"
#include "rig.h"
#include "support/trim_watch.h"

namespace {

using namespace std::chrono_literals;
using feedtest::Desktop;
using feedtest::Entry;
using feedtest::FeedRig;
using feedtest::status_json;

constexpr const char* kFeedPath = "/api/v1/websocket/connect";

// The "ws:status" and "app:error" entries, in order.
std::vector<Entry> feed_trace(const Desktop& desk) {
  std::vector<Entry> out;
  for (const Entry& e : desk.log())
    if (e.what == "event ws:status" || e.what == "event app:error") out.push_back(e);
  return out;
}

std::vector<std::uint64_t> retries(const Desktop& desk) {
  std::vector<std::uint64_t> out;
  for (const std::string& p : desk.payloads("event ws:status")) {
    const auto at = p.find("\"retry_in_s\":");
    const std::string v = p.substr(at + 13, p.size() - at - 14);
    if (v != "null") out.push_back(std::stoull(v));
  }
  return out;
}

bool waiting_retries(const Desktop& desk, std::size_t n) {
  return desk.wait_until([&](const std::vector<Entry>& log) {
    std::size_t k = 0;
    for (const Entry& e : log)
      if (e.what == "event ws:status" && e.payload.find("\"retry_in_s\":null") == std::string::npos) ++k;
    return k >= n;
  });
}

nlohmann::json pending_request(std::uint64_t id, std::optional<std::string> type = std::nullopt) {
  nlohmann::json r = {{"id", id}, {"emergency_status", "PENDING"}, {"latitude", 52.2300}, {"longitude", 21.0100}};
  if (type) r["emergency_type"] = *type;
  return r;
}

std::string new_request(std::uint64_t id) {
  return R"({"type":"assistance_request.new","data":{"assistance_request_id":)" + std::to_string(id) + "}}";
}

// The default fixture's accounts, and no service requests of its own.
void without_requests(fake::Marketplace& market) {
  nlohmann::json data = market.data();
  data["service_requests"] = nlohmann::json::array();
  market.load_fixture(data);
}

// Connected as both ends see it: the loop published "connected" and the fake
// has registered the connection, so a push reaches it.
bool connected(const FeedRig& rig, const fake::Marketplace& market) {
  return rig.desk.wait_count("event ws:status", 1, status_json("connected")) && market.wait_for_feed_clients(1);
}

class FeedLoop : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_lang(i18n::Lang::Pl); }
  void TearDown() override { auth::testing::set_clock({}); }

  diag::Capture quiet_;  // the loop's warnings stay out of the test output

  // Starts with the switch off, so the trace begins with the loop's own
  // first status, then goes online.
  static void start_online(FeedRig& rig) {
    rig.start();
    ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("disconnected")));
    rig.set_online(true);
  }
};

TEST_F(FeedLoop, UrlAndHandshakeHeaders) {
  struct Case {
    const char* name;
    bool tls;
    std::function<std::string(const fake::Marketplace&)> base;
  } cases[] = {
      {"http base with a trailing slash", false, [](const fake::Marketplace& m) { return m.base_url() + "/"; }},
      {"base without a scheme",
       false,
       [](const fake::Marketplace& m) { return "127.0.0.1:" + std::to_string(m.port()); }},
      {"https base with a trailing slash (wss)", true, [](const fake::Marketplace& m) { return m.base_url() + "/"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Options o;
    o.tls = c.tls;
    fake::Marketplace market(o);
    FeedRig rig(market);
    rig.set_base(c.base(market));
    rig.sign_in();
    start_online(rig);
    ASSERT_TRUE(market.wait_for_feed_clients(1));
    const fake::FeedClient client = market.feed_clients().front();
    EXPECT_EQ(client.target, kFeedPath);
    std::vector<std::string> names;
    for (const auto& h : client.headers) names.push_back(h.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Host",
                                        "Upgrade",
                                        "Connection",
                                        "Sec-WebSocket-Key",
                                        "Sec-WebSocket-Version",
                                        "X-User-Type",
                                        "Authorization"}));
    EXPECT_EQ(client.header("X-User-Type"), "provider");
    EXPECT_EQ(client.header("Authorization"), "Bearer " + rig.id_token());
    EXPECT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("connected")));
  }
}

TEST_F(FeedLoop, ServerClosingAtOnceGivesTheStatusTrace) {
  fake::Marketplace market;
  fake::FeedBehaviour b;
  b.close_after_upgrade = true;
  market.set_feed_behaviour(b);
  diag::Capture log;
  FeedRig rig(market);
  rig.sign_in();
  start_online(rig);
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 2, status_json("connecting")));
  std::vector<Entry> trace = feed_trace(rig.desk);
  trace.resize(6);
  const std::vector<Entry> expected = {
      {"event ws:status", status_json("disconnected")},
      {"event ws:status", status_json("connecting")},
      {"event ws:status", status_json("connected")},
      {"event app:error", "\"Brak połączenia: websocket closed\""},
      {"event ws:status", status_json("disconnected", 1)},
      {"event ws:status", status_json("connecting")},
  };
  EXPECT_EQ(trace, expected);
  EXPECT_TRUE(log.has_warning_starting_with("ws error: network: websocket closed"));
}

TEST_F(FeedLoop, FailingAttemptsBackOffToTheCap) {
  // No session: every attempt ends before anything is sent to the feed.
  fake::Marketplace market;
  FeedRig rig(market);
  start_online(rig);
  ASSERT_TRUE(waiting_retries(rig.desk, 7));
  std::vector<std::uint64_t> seen = retries(rig.desk);
  seen.resize(7);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 30, 30}));
  for (const std::string& e : rig.desk.payloads("event app:error"))
    EXPECT_EQ(e, "\"Sesja wygasła. Zaloguj się ponownie.\"");
  EXPECT_EQ(market.count("GET", kFeedPath), 0u);
}

TEST_F(FeedLoop, CleanEndResetsTheDelay) {
  // Three refused upgrades, then connections that end cleanly at their first
  // idle tick because the flag is off while the switch stays on.
  fake::Marketplace market;
  market.script("GET",
                kFeedPath,
                {fake::Reply::json(401, R"({"error":"no"})"),
                 fake::Reply::json(401, R"({"error":"no"})"),
                 fake::Reply::json(401, R"({"error":"no"})")});
  FeedRig rig(market);
  rig.sign_in();
  rig.start();
  (void)rig.ws.send(true);
  ASSERT_TRUE(waiting_retries(rig.desk, 5));
  std::vector<std::uint64_t> seen = retries(rig.desk);
  seen.resize(5);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 4, 1, 1}));
  EXPECT_EQ(rig.desk.count("event app:error"), 3u);
}

TEST_F(FeedLoop, SwitchWriteEndsTheWaitEarly) {
  // Waits of 30 s and more: only an early end lets the test go on.
  fake::Marketplace market;
  FeedRig rig(market);
  rig.options.timing.unit = 30s;
  rig.start();
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("disconnected")));
  (void)rig.ws.send(true);
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("disconnected", 1)));
  (void)rig.ws.send(true);  // as "online_sync" would during the wait
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("disconnected", 2)));
  (void)rig.ws.send(false);
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 2, status_json("disconnected")));
  (void)rig.ws.send(true);  // the delay survives an off/on cycle
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("disconnected", 4)));
  std::vector<std::string> statuses = rig.desk.payloads("event ws:status");
  EXPECT_EQ(statuses,
            (std::vector<std::string>{status_json("disconnected"),
                                      status_json("connecting"),
                                      status_json("disconnected", 1),
                                      status_json("connecting"),
                                      status_json("disconnected", 2),
                                      status_json("disconnected"),
                                      status_json("connecting"),
                                      status_json("disconnected", 4)}));
}

TEST_F(FeedLoop, WatchdogCountsFromTheLastFrame) {
  fake::Marketplace market;
  FeedRig rig(market);
  feedtest::ManualClock clock;
  rig.options.timing.watchdog = 75s;
  rig.options.timing.now = clock.fn();
  rig.sign_in();
  start_online(rig);
  ASSERT_TRUE(connected(rig, market));

  clock.advance(50s);
  market.feed_push(R"({"type":"assistance_request.updated","id":1})");
  ASSERT_TRUE(rig.desk.wait_count("event request:updated", 1));

  clock.advance(75s);  // exactly 75 s since that frame: not yet
  ASSERT_TRUE(clock.wait_looked());
  EXPECT_EQ(rig.desk.count("event app:error"), 0u);
  EXPECT_EQ(market.open_feed_count(), 1u);

  clock.advance(1ms);
  ASSERT_TRUE(rig.desk.wait_count("event app:error", 1));
  EXPECT_EQ(rig.desk.payloads("event app:error").front(), "\"Brak połączenia: websocket watchdog timeout\"");
  // The loop reconnects at once: the first connection is the one that ends.
  EXPECT_TRUE(market.wait_for_feed_closed(1));
}

TEST_F(FeedLoop, PingsAreAnsweredAndKeepTheConnection) {
  fake::Marketplace market;
  FeedRig rig(market);
  feedtest::ManualClock clock;
  rig.options.timing.watchdog = 75s;
  rig.options.timing.now = clock.fn();
  rig.sign_in();
  start_online(rig);
  ASSERT_TRUE(connected(rig, market));
  // Four times 50 s, each followed by one ping of the server's: 200 s, well
  // past the watchdog, kept alive by pings alone.
  for (std::size_t round = 1; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    clock.advance(50s);
    ASSERT_TRUE(clock.wait_looked());  // an idle tick saw 50 s since the last frame
    ASSERT_EQ(market.feed_ping("keepalive", 1), 1u);
    ASSERT_TRUE(market.wait_for_pongs(1, round));
  }
  EXPECT_EQ(market.feed_clients().front().pongs, std::vector<std::string>(4, "keepalive"));
  EXPECT_EQ(rig.desk.count("event app:error"), 0u);
  EXPECT_EQ(market.open_feed_count(), 1u);
  // The watchdog still counts, from the last ping.
  ASSERT_TRUE(clock.wait_looked());
  clock.advance(76s);
  ASSERT_TRUE(rig.desk.wait_count("event app:error", 1));
  EXPECT_EQ(rig.desk.payloads("event app:error").front(), "\"Brak połączenia: websocket watchdog timeout\"");
}

TEST_F(FeedLoop, GoingOfflineClosesCleanlyAtTheIdleTick) {
  fake::Marketplace market;
  FeedRig rig(market);
  rig.sign_in();
  start_online(rig);
  ASSERT_TRUE(connected(rig, market));
  rig.set_online(false);
  ASSERT_TRUE(market.wait_for_feed_closed());
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 2, status_json("disconnected")));
  const fake::FeedClient client = market.feed_clients().front();
  ASSERT_TRUE(client.client_close.has_value());
  EXPECT_EQ(client.client_close->code, 0);
  EXPECT_EQ(client.client_close->reason, "");
  EXPECT_EQ(rig.desk.count("event app:error"), 0u);
  EXPECT_EQ(rig.desk.payloads("event ws:status").back(), status_json("disconnected"));
}

TEST_F(FeedLoop, ChattyServerCannotKeepAnOfflineProviderConnected) {
  // The idle tick never comes while frames keep arriving: only the flag check
  // on each incoming frame can end these connections.
  struct Case {
    const char* name;
    bool by_pings;
  } cases[] = {{"new requests every 5 ms", false}, {"pings every 5 ms", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Marketplace market;
    FeedRig rig(market);
    rig.options.timing.idle_tick = 60s;
    rig.sign_in();
    start_online(rig);
    ASSERT_TRUE(connected(rig, market));
    market.feed_push(new_request(1));
    ASSERT_TRUE(rig.desk.wait_count("event request:new", 1));

    rig.set_online(false);  // as sign-out does
    std::atomic<bool> done{false};
    std::thread chatter([&] {
      for (std::uint64_t id = 1000; !done && id < 5000; ++id) {
        if (c.by_pings) {
          market.feed_ping("p");
        } else {
          market.feed_push(new_request(id));
        }
        std::this_thread::sleep_for(5ms);
      }
    });
    const bool closed = market.wait_for_feed_closed();
    done = true;
    chatter.join();
    ASSERT_TRUE(closed);
    EXPECT_EQ(rig.desk.payloads("event request:new"), std::vector<std::string>{R"({"id":1})"});
    EXPECT_EQ(rig.desk.count("notify"), 1u);
    ASSERT_TRUE(market.feed_clients().front().client_close.has_value());
    EXPECT_EQ(rig.desk.count("event app:error"), 0u);
  }
}

TEST_F(FeedLoop, OfflineCloseDoesNotWaitForTheServersAnswer) {
  // This server never reads again, so it never answers our close frame.
  nettest::WsTestServer silent(std::vector<nettest::WsStep>{{nettest::WsStep::Hang, {}}});
  fake::Marketplace market;  // only for the rig's identity endpoints
  FeedRig rig(market);
  rig.set_base("http://127.0.0.1:" + std::to_string(silent.port()));
  rig.options.timing.close_grace = 100ms;
  rig.sign_in();
  start_online(rig);
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("connected")));
  rig.set_online(false);
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 2, status_json("disconnected")));
  EXPECT_EQ(rig.desk.count("event app:error"), 0u);
}

TEST_F(FeedLoop, ServerCloseWithTheConnectionHeldOpenIsReportedAsClosed) {
  // The server's close frame is answered, but the server keeps the
  // connection open: the end is reported once the close grace has passed,
  // as the close it is, long before the watchdog could call it a timeout.
  nettest::WsTestServer holding(std::vector<nettest::WsStep>{{nettest::WsStep::CloseAndHold, {}}});
  fake::Marketplace market;  // only for the rig's identity endpoints
  FeedRig rig(market);
  rig.set_base("http://127.0.0.1:" + std::to_string(holding.port()));
  rig.options.timing.close_grace = 100ms;
  rig.options.timing.watchdog = 5s;
  rig.sign_in();
  start_online(rig);
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("disconnected", 1)));
  std::vector<Entry> trace = feed_trace(rig.desk);
  trace.resize(5);
  const std::vector<Entry> expected = {
      {"event ws:status", status_json("disconnected")},
      {"event ws:status", status_json("connecting")},
      {"event ws:status", status_json("connected")},
      {"event app:error", "\"Brak połączenia: websocket closed\""},
      {"event ws:status", status_json("disconnected", 1)},
  };
  EXPECT_EQ(trace, expected);
}

TEST_F(FeedLoop, NoMessageLostAroundIdleTicks) {
  // Frames arrive just before, at and after each idle tick: a read cut short
  // by the tick would drop some of them.
  fake::Marketplace market;
  FeedRig rig(market);
  rig.options.timing.idle_tick = 4ms;
  rig.sign_in();
  start_online(rig);
  ASSERT_TRUE(connected(rig, market));
  constexpr std::uint64_t kFrames = 300;
  for (std::uint64_t id = 1; id <= kFrames; ++id) {
    market.feed_push(new_request(id));
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (id % 17)));
  }
  ASSERT_TRUE(rig.desk.wait_count("event request:new", kFrames));
  EXPECT_EQ(rig.desk.count("event request:new"), kFrames);
  EXPECT_EQ(rig.desk.count("event app:error"), 0u);
}

TEST_F(FeedLoop, TokenRenewedBeforeTheAttemptWhenLessThan300sLeft) {
  constexpr std::int64_t kNow = 1'750'000'000;
  auth::testing::set_clock([] { return kNow; });
  struct Case {
    std::int64_t left;
    bool renews;
  } cases[] = {{299, true}, {300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " s left");
    fake::Marketplace market;
    FeedRig rig(market);
    rig.sign_in(c.left);
    const std::string before = rig.id_token();
    start_online(rig);
    ASSERT_TRUE(market.wait_for_feed_clients(1));
    EXPECT_EQ(market.count("POST", "/v1/token"), c.renews ? 1u : 0u);
    EXPECT_EQ(rig.id_token() != before, c.renews);
    EXPECT_EQ(market.feed_clients().front().header("Authorization"), "Bearer " + rig.id_token());
  }
}

TEST_F(FeedLoop, FailingRenewalEndsEachAttemptBeforeTheFeed) {
  constexpr std::int64_t kNow = 1'750'000'000;
  auth::testing::set_clock([] { return kNow; });
  fake::Marketplace market;
  FeedRig rig(market);
  rig.sign_in(10);
  market.revoke_refresh_tokens();
  start_online(rig);
  ASSERT_TRUE(waiting_retries(rig.desk, 3));
  std::vector<std::uint64_t> seen = retries(rig.desk);
  seen.resize(3);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 4}));
  const auto errors = rig.desk.payloads("event app:error");
  ASSERT_GE(errors.size(), 3u);
  for (const auto& e : errors) EXPECT_EQ(e, errors.front());
  EXPECT_NE(errors.front(), "\"\"");
  EXPECT_EQ(market.count("GET", kFeedPath), 0u);
}

TEST_F(FeedLoop, HungConnectIsAFailedAttempt) {
  // The upgrade is never answered: the attempt ends at the connect bound and
  // backs off like any failure, so the switch can still turn the feed off.
  fake::Marketplace market;
  market.set_reply("GET", kFeedPath, fake::Reply::hang());
  FeedRig rig(market);
  rig.options.timing.connect_timeout = 200ms;
  rig.sign_in();
  start_online(rig);
  ASSERT_TRUE(waiting_retries(rig.desk, 2));
  const auto errors = rig.desk.payloads("event app:error");
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors.front().rfind("\"Brak połączenia: ", 0), 0u) << errors.front();
  EXPECT_EQ(rig.desk.count("event ws:status", status_json("connected")), 0u);
}

// ---------------------------------------------------------------------------
// The fallback poll.

TEST_F(FeedLoop, PollRunsOnlyOnlineWithABase) {
  fake::Marketplace market;
  without_requests(market);
  market.add_service_request(pending_request(701, "heatPumpService"));
  FeedRig rig(market);
  rig.sign_in();
  rig.set_base_location(52.23, 21.01);
  rig.start();
  // Offline: no request at all over many periods.
  std::this_thread::sleep_for(rig.options.timing.poll_period * 10);
  EXPECT_EQ(market.count("GET", "/api/v1/service-requests"), 0u);
  // Online without a base: still nothing.
  rig.set_base_location(std::nullopt, std::nullopt);
  rig.state->online.set(true);
  std::this_thread::sleep_for(rig.options.timing.poll_period * 10);
  EXPECT_EQ(market.count("GET", "/api/v1/service-requests"), 0u);
  // With a base: the request is announced, without a tray alert.
  rig.set_base_location(52.23, 21.01, 25);
  ASSERT_TRUE(rig.desk.wait_count("event request:new", 1));
  EXPECT_EQ(rig.desk.payloads("event request:new"), std::vector<std::string>{R"({"id":701})"});
  EXPECT_EQ(rig.desk.payloads("notify"),
            std::vector<std::string>{"Nowe zgłoszenie — Serwis pompy ciepła | Zlecenie #701"});
  EXPECT_EQ(rig.desk.count("tray alert"), 0u);
  const auto sent = market.requests_to("GET", "/api/v1/service-requests").front();
  EXPECT_EQ(sent.query, "lat=52.23&lng=21.01&max_distance=25&status=PENDING");
}

TEST_F(FeedLoop, FeedAndPollAnnounceEachRequestOnce) {
  fake::Marketplace market;
  without_requests(market);
  FeedRig rig(market);
  rig.sign_in();
  rig.set_base_location(52.23, 21.01);
  start_online(rig);
  ASSERT_TRUE(connected(rig, market));

  market.feed_push(new_request(501));  // first by the feed
  ASSERT_TRUE(rig.desk.wait_count("event request:new", 1));
  market.add_service_request(pending_request(501));
  market.add_service_request(pending_request(502));  // first by the poll
  ASSERT_TRUE(rig.desk.wait_count("event request:new", 1, R"({"id":502})"));
  market.feed_push(new_request(502));
  market.feed_push(new_request(504));  // handled after 502's message
  ASSERT_TRUE(rig.desk.wait_count("event request:new", 1, R"({"id":504})"));
  // A few more poll cycles over the same list.
  const std::size_t polls = market.count("GET", "/api/v1/service-requests");
  ASSERT_TRUE(market.wait_for_requests(market.request_count() + 3));
  EXPECT_GT(market.count("GET", "/api/v1/service-requests"), polls);

  EXPECT_EQ(rig.desk.payloads("event request:new"),
            (std::vector<std::string>{R"({"id":501})", R"({"id":502})", R"({"id":504})"}));
  EXPECT_EQ(rig.desk.count("tray alert"), 2u);  // the feed's two, not the poll's
  EXPECT_EQ(rig.desk.count("notify", "Nowe zgłoszenie — zgłoszenie | Zlecenie #502"), 1u);
}

TEST_F(FeedLoop, HungPollRequestDoesNotStopThePoll) {
  fake::Marketplace market;
  without_requests(market);
  market.script("GET", "/api/v1/service-requests", {fake::Reply::hang()});
  market.add_service_request(pending_request(801));
  net::ClientOptions client;
  client.exchange_timeout = 300ms;
  diag::Capture log;
  FeedRig rig(market, client);
  rig.sign_in();
  rig.set_base_location(52.23, 21.01);
  rig.state->online.set(true);
  rig.start();
  ASSERT_TRUE(rig.desk.wait_count("event request:new", 1, R"({"id":801})"));
  const auto debugs = log.debugs();
  ASSERT_FALSE(debugs.empty());
  EXPECT_EQ(debugs.front().rfind("poll: network: ", 0), 0u) << debugs.front();
  EXPECT_TRUE(log.warnings().empty());
  EXPECT_EQ(rig.desk.count("event app:error"), 0u);
}

// The poll task never ends: a cycle that read a large list gives back what
// it left while the task goes on.
TEST_F(FeedLoop, APollCycleThatReadALargeListGivesTheMemoryBack) {
  fake::Marketplace market;
  without_requests(market);
  nlohmann::json request = pending_request(901);
  request["description"] = std::string(std::size_t{2} << 20, 'd');
  market.add_service_request(request);
  testsupport::TrimWatch trims;
  FeedRig rig(market);
  rig.sign_in();
  rig.set_base_location(52.23, 21.01);
  rig.state->online.set(true);
  rig.start();
  ASSERT_TRUE(rig.desk.wait_count("event request:new", 1, R"({"id":901})"));
  EXPECT_TRUE(trims.wait_for(1));
}

}  // namespace
