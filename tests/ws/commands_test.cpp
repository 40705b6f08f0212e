// "online_get", "online_set", "online_sync" and "ws_status" through the
// dispatcher, against the fake marketplace.
#include <future>

#include <gtest/gtest.h>

#include "auth/credentials.h"
#include "auth/credentials_memory.h"
#include "commands/auth_commands.h"
#include "commands/dispatcher.h"
#include "i18n/lang.h"
#include "json/text.h"
#include "rig.h"
#include "ws/online_commands.h"

namespace {

using namespace std::chrono_literals;
using feedtest::FeedRig;
using feedtest::status_json;

// Outcome of one dispatched command: ok tells resolve from reject, and json is the payload text.
// operator<< makes a failed EXPECT_EQ print which way the call went.
struct Answer {
  bool ok = false;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Answer& a) {
    return o << (a.ok ? "resolve " : "reject ") << a.json;
  }
};

// The route the tests script and inspect: PUT for online_set, GET for online_sync.
constexpr const char* kOnlinePath = "/api/v1/provider/online-status";

class OnlineCommands : public ::testing::Test {
 protected:
  // Members initialize in declaration order: market, then rig built on it, then runtime, then
  // dispatcher (which needs runtime and the desk handle), then probe. probe subscribes to the
  // controller's switch channel during construction, so it sees every later write.
  OnlineCommands()
      : rig(market), dispatcher(runtime, rig.desk.handle()), probe(rig.ws.controller->online_tx.subscribe()) {
    i18n::set_lang(i18n::Lang::Pl);
    EXPECT_TRUE(ws::register_online_commands(dispatcher));
    // Hands the dispatcher the rig's shared state and ws objects, which the online commands read
    // and write.
    dispatcher.manage(rig.state);
    dispatcher.manage(rig.ws);
  }
  ~OnlineCommands() override {
    market.release_held();  // a failed test's held answer must not keep its call waiting
    // Joining the runtime after releasing held answers lets every pending command finish before
    // the fixture's members are destroyed. The secret store is reset because some tests install a
    // global one.
    runtime.join();
    auth::set_secret_store(nullptr);
  }

  // Dispatches without waiting for the answer. The captured shared promise lets the callback,
  // wherever it runs, fill the returned future with ok and the payload.
  std::future<Answer> start(std::string_view name, std::string args = "{}") {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [p](bool ok, std::string json) {
      p->set_value(Answer{ok, std::move(json)});
    }));
    return f;
  }
  // Bounds the wait at 30 s, so a command that never answers fails the expectation.
  Answer call(std::string_view name, std::string args = "{}") {
    auto f = start(name, std::move(args));
    EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
    return f.get();
  }

  fake::Marketplace market;
  FeedRig rig;
  app::Runtime runtime{2};
  commands::Dispatcher dispatcher;
  app::WatchReceiver<bool> probe;  // sees every write to the switch
};

TEST_F(OnlineCommands, DefaultsWithoutAnyTraffic) {
  // With no sign-in and no loop started, online_get reads false, ws_status reports disconnected,
  // and no request reaches the marketplace.
  EXPECT_EQ(call("online_get"), (Answer{true, "false"}));
  EXPECT_EQ(call("ws_status"), (Answer{true, status_json("disconnected")}));
  EXPECT_EQ(market.request_count(), 0u);
}

TEST_F(OnlineCommands, SetAdoptsTheMarketplaceAnswer) {
  struct Case {
    const char* name;
    const char* args;
    // The result comes from the marketplace answer, not from the request. In the second row the
    // request asks for online, the reply says is_online false, so the switch, the probe and the
    // tray payload all end at false.
    std::optional<std::string> server_answer;  // none: the fake's own handling
    bool result;
  } cases[] = {
      {"online", R"({"online":true})", std::nullopt, true},
      {"asked online, server says offline",
       R"({"online":true})",
       R"({"is_online":false,"follow_schedule":false})",
       false},
      {"offline", R"({"online":false})", std::nullopt, false},
  };
  rig.sign_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the desk makes the "tray online" payloads count only this case's emission.
    rig.desk.clear();
    if (c.server_answer) market.script("PUT", kOnlinePath, {fake::Reply::json(200, *c.server_answer)});
    const std::string text = c.result ? "true" : "false";
    EXPECT_EQ(call("online_set", c.args), (Answer{true, text}));
    EXPECT_EQ(rig.state->online.get(), c.result);
    // In the third case false is written over false, and probe still reports a change because it
    // sees each write, not only new values.
    EXPECT_TRUE(probe.has_changed());
    EXPECT_EQ(probe.borrow_and_update(), c.result);
    EXPECT_EQ(rig.desk.payloads("tray online"), std::vector<std::string>{text});
    EXPECT_EQ(call("online_get"), (Answer{true, text}));
  }
  const auto puts = market.requests_to("PUT", kOnlinePath);
  // Each case sends one PUT, scripted or not. The first body carries the requested value under
  // is_online.
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[0].body, R"({"is_online":true})");
}

TEST_F(OnlineCommands, FailureChangesNothingLocally) {
  // Signed-out cases fail with the session message before any request is sent. The 503 case
  // forwards the server's error text. The sync reply that has online instead of is_online is
  // rejected, and its empty text means the message is not checked.
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    bool signed_in;
    std::optional<fake::Reply> reply;
    std::string text;
  } cases[] = {
      {"set while signed out",
       "online_set",
       R"({"online":true})",
       false,
       std::nullopt,
       "\"Sesja wygasła. Zaloguj się ponownie.\""},
      {"sync while signed out", "online_sync", "{}", false, std::nullopt, "\"Sesja wygasła. Zaloguj się ponownie.\""},
      {"set, server error",
       "online_set",
       R"({"online":true})",
       true,
       fake::Reply::json(503, R"({"error":"down"})"),
       "\"Błąd serwera: down\""},
      {"sync, unreadable answer", "online_sync", "{}", true, fake::Reply::json(200, R"({"online":1})"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.desk.clear();
    // Drops any token first, so each case starts signed out and signs in only when it asks to.
    rig.state->token.write([](config::TokenSlot& s) { s.token.reset(); });
    if (c.signed_in) rig.sign_in();
    // The scripted reply goes to PUT for online_set and to GET for online_sync.
    if (c.reply) market.script(c.command == std::string("online_set") ? "PUT" : "GET", kOnlinePath, {*c.reply});
    const Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok);
    if (!c.text.empty()) {
      EXPECT_EQ(a.json, c.text);
    }
    // After any failure the switch stays false, no write reaches probe, and the desk logs nothing.
    EXPECT_FALSE(rig.state->online.get());
    EXPECT_FALSE(probe.has_changed());
    EXPECT_TRUE(rig.desk.log().empty());
  }
}

TEST_F(OnlineCommands, BadArgumentIsRejectedBeforeTheBody) {
  // A missing key gives the exact text built from the same helpers. A value of the wrong type is
  // checked only by its prefix. Neither case reaches the marketplace or the switch.
  EXPECT_EQ(call("online_set", "{}"),
            (Answer{false,
                    json::quoted(commands::invalid_args_text(
                        "online", "online_set", commands::missing_key_text("online_set", "online")))}));
  const Answer wrong = call("online_set", R"({"online":"yes"})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.json.rfind("\"invalid args `online` for command `online_set`: ", 0), 0u) << wrong.json;
  EXPECT_EQ(market.request_count(), 0u);
  EXPECT_FALSE(probe.has_changed());
}

TEST_F(OnlineCommands, SyncWhileConnectedLeavesTheConnection) {
  rig.sign_in();
  rig.start();
  EXPECT_EQ(call("online_set", R"({"online":true})"), (Answer{true, "true"}));
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("connected")));
  (void)probe.borrow_and_update();
  // online_sync while connected rewrites the switch, so probe sees a write. The five idle ticks
  // give the loop time to act on it, yet only one feed connection is ever made, and turning
  // offline then closes it.
  EXPECT_EQ(call("online_sync"), (Answer{true, "true"}));
  EXPECT_TRUE(probe.has_changed());
  EXPECT_EQ(call("ws_status"), (Answer{true, status_json("connected")}));
  std::this_thread::sleep_for(rig.options.timing.idle_tick * 5);
  EXPECT_EQ(market.feed_clients().size(), 1u);
  EXPECT_EQ(market.open_feed_count(), 1u);
  EXPECT_EQ(call("online_set", R"({"online":false})"), (Answer{true, "false"}));
  ASSERT_TRUE(market.wait_for_feed_closed());
}

// A slow answer of the marketplace arrives after a later change of the switch
// was adopted: it must not undo that change (the page syncs the switch as the
// list opens, while the provider may already be switching it).
TEST_F(OnlineCommands, AnOvertakenAnswerChangesNothing) {
  // auth_logout needs a secret store and the auth commands registered.
  auth::set_secret_store(std::make_shared<auth::MemorySecretStore>());
  ASSERT_TRUE(commands::register_auth_commands(dispatcher));
  // The slow answer is held back until the other call has been answered.
  const fake::Reply offline = fake::Reply::json(200, R"({"is_online":false,"follow_schedule":false})");
  const fake::Reply online = fake::Reply::json(200, R"({"is_online":true,"follow_schedule":false})");

  {
    SCOPED_TRACE("a sync overtaken by switching online");
    rig.sign_in();
    market.script("GET", kOnlinePath, {offline});
    // The held GET answer waits until release_held, so online_set can finish first.
    market.hold_next("GET", kOnlinePath);
    const std::size_t before = market.request_count();
    auto sync = start("online_sync");
    // Waiting until the held request reaches the marketplace makes sure the sync really started
    // before the switch call.
    ASSERT_TRUE(market.wait_for_requests(before + 1));
    EXPECT_EQ(call("online_set", R"({"online":true})"), (Answer{true, "true"}));
    ASSERT_EQ(sync.wait_for(0s), std::future_status::timeout) << "the sync's answer was meant to come last";
    market.release_held();
    ASSERT_EQ(sync.wait_for(60s), std::future_status::ready);
    // The sync's late offline answer is not adopted. The sync returns the switch as it stands
    // (true), and nothing extra goes to the tray.
    EXPECT_EQ(sync.get(), (Answer{true, "true"}));
    EXPECT_TRUE(rig.state->online.get());
    EXPECT_TRUE(probe.borrow_and_update());
    EXPECT_EQ(rig.desk.payloads("tray online"), std::vector<std::string>{"true"});
  }
  {
    SCOPED_TRACE("a sync that starts while a switch is on its way");
    rig.desk.clear();
    (void)call("online_set", R"({"online":false})");
    (void)probe.borrow_and_update();
    rig.desk.clear();
    market.script("PUT", kOnlinePath, {online});
    market.hold_next("PUT", kOnlinePath);
    market.script("GET", kOnlinePath, {offline});
    const std::size_t before = market.request_count();
    auto set = start("online_set", R"({"online":true})");
    ASSERT_TRUE(market.wait_for_requests(before + 1));
    // The sync runs while the PUT is held and reports the switch as it stands. The later PUT
    // answer still sets true and is the only tray emission.
    EXPECT_EQ(call("online_sync"), (Answer{true, "false"}));  // the switch as it stands: not yet answered
    ASSERT_EQ(set.wait_for(0s), std::future_status::timeout) << "the switch's answer was meant to come last";
    market.release_held();
    ASSERT_EQ(set.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(set.get(), (Answer{true, "true"}));
    EXPECT_TRUE(rig.state->online.get());
    EXPECT_TRUE(probe.borrow_and_update());
    EXPECT_EQ(rig.desk.payloads("tray online"), std::vector<std::string>{"true"});
  }
  {
    SCOPED_TRACE("a switch overtaken by signing out");
    rig.desk.clear();
    market.script("PUT", kOnlinePath, {online});
    market.hold_next("PUT", kOnlinePath);
    const std::size_t before = market.request_count();
    auto set = start("online_set", R"({"online":true})");
    ASSERT_TRUE(market.wait_for_requests(before + 1));
    EXPECT_TRUE(call("auth_logout").ok);
    ASSERT_EQ(set.wait_for(0s), std::future_status::timeout) << "the switch's answer was meant to come last";
    market.release_held();
    ASSERT_EQ(set.wait_for(60s), std::future_status::ready);
    // After sign-out the held PUT's online answer is dropped: the set returns false, the switch
    // stays false, and the tray gets nothing.
    EXPECT_EQ(set.get(), (Answer{true, "false"}));
    EXPECT_FALSE(rig.state->online.get());
    EXPECT_FALSE(probe.borrow_and_update());
    EXPECT_TRUE(rig.desk.payloads("tray online").empty());
  }
}

TEST_F(OnlineCommands, SignOutStopsTheFeedAndThePoll) {
  auth::set_secret_store(std::make_shared<auth::MemorySecretStore>());
  ASSERT_TRUE(commands::register_auth_commands(dispatcher));
  rig.sign_in();
  rig.set_base_location(52.23, 21.01);
  rig.start();
  EXPECT_EQ(call("online_set", R"({"online":true})"), (Answer{true, "true"}));
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 1, status_json("connected")));
  // One more request after online_set shows the poll is issuing requests before sign-out.
  ASSERT_TRUE(market.wait_for_requests(market.request_count() + 1));  // the poll is running

  EXPECT_EQ(call("auth_logout").ok, true);
  EXPECT_FALSE(rig.state->online.get());
  EXPECT_FALSE(probe.borrow_and_update());
  ASSERT_TRUE(market.wait_for_feed_closed());
  ASSERT_TRUE(rig.desk.wait_count("event ws:status", 2, status_json("disconnected")));
  EXPECT_EQ(rig.desk.count("event app:error"), 0u);
  // The feed was closed by a close frame from this side, not dropped by the server.
  ASSERT_TRUE(market.feed_clients().front().client_close.has_value());
  // Nothing more goes out: no feed attempt, no poll cycle.
  const std::size_t polls = market.count("GET", "/api/v1/service-requests");
  std::this_thread::sleep_for(rig.options.timing.poll_period * 5);
  EXPECT_EQ(market.count("GET", "/api/v1/service-requests"), polls);
  EXPECT_EQ(market.feed_clients().size(), 1u);
}

}  // namespace
