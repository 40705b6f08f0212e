/*
 * Checks the JSON written by the application state records and the live-feed switch. A fresh
 * AppState gives a logged-out auth record with every optional field null, a disconnected status,
 * offline and no token. Filled records keep their key order and escape quotes;
 * make_live_feed_switch gives a sender and receiver starting at false, where a send succeeds only
 * while the receiver exists.
 */
#include "config/state.h"

#include <gtest/gtest.h>

#include "config/ws_controller.h"

namespace {

TEST(StateJson, FreshStateAnswersTheDefaultRecords) {
  config::AppState state("/nonexistent", nullptr);
  EXPECT_EQ(state.auth.get().to_json(),
            "{\"logged_in\":false,\"email\":null,\"user_type\":null,\"user_id\":null,\"display_name\":null,"
            "\"is_national\":null,\"parent_provider_id\":null,\"allow_employees\":null}");
  EXPECT_EQ(state.ws_status.get().to_json(), "{\"status\":\"disconnected\",\"retry_in_s\":null}");
  EXPECT_FALSE(state.online.get());
  EXPECT_FALSE(state.token.get().token.has_value());
}

TEST(StateJson, FilledRecordsKeepKeyOrder) {
  config::AuthState a;
  a.logged_in = true;
  a.email = "p@x.pl";
  a.user_type = "provider";
  // The largest 64-bit unsigned value must be written digit for digit.
  a.user_id = 18446744073709551615ull;
  a.display_name = "Jan \"K\"";
  a.is_national = false;
  a.parent_provider_id = 7;
  a.allow_employees = true;
  EXPECT_EQ(a.to_json(),
            "{\"logged_in\":true,\"email\":\"p@x.pl\",\"user_type\":\"provider\",\"user_id\":18446744073709551615,"
            "\"display_name\":\"Jan \\\"K\\\"\",\"is_national\":false,\"parent_provider_id\":7,"
            "\"allow_employees\":true}");
  EXPECT_EQ((config::WsStatus{config::WsStatusKind::Disconnected, 4}).to_json(),
            "{\"status\":\"disconnected\",\"retry_in_s\":4}");
  EXPECT_EQ((config::WsStatus{config::WsStatusKind::Connecting, {}}).to_json(),
            "{\"status\":\"connecting\",\"retry_in_s\":null}");
  EXPECT_EQ((config::WsStatus{config::WsStatusKind::Connected, {}}).to_json(),
            "{\"status\":\"connected\",\"retry_in_s\":null}");
}

TEST(LiveFeedSwitch, StartsFalseAndSendsReachTheFeedUntilItIsGone) {
  auto [ws, rx] = config::make_live_feed_switch();
  EXPECT_FALSE(rx.borrow());
  EXPECT_TRUE(ws.send(true));
  EXPECT_TRUE(rx.has_changed());
  EXPECT_TRUE(rx.borrow_and_update());
  { auto gone = std::move(rx); }
  EXPECT_FALSE(ws.send(false));
  // A default SharedWs has no receiver, so its send fails too.
  EXPECT_FALSE(config::SharedWs{}.send(true));
}

}  // namespace
