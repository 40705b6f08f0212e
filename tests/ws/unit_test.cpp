// The feed's pure rules: URL, back-off, idle tick, distance, and what each
// message does, against recording desktop services.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "i18n/lang.h"
#include "rig.h"
#include "api/geo.h"
#include "ws/events.h"
#include "ws/timing.h"

namespace {

using feedtest::Desktop;
using feedtest::Entry;

TEST(FeedUrl, FromBaseUrl) {
  struct Case {
    const char* base;
    const char* url;
  } cases[] = {
      {"https://api.example.pl/", "wss://api.example.pl/api/v1/websocket/connect"},
      {"https://api.example.pl///", "wss://api.example.pl/api/v1/websocket/connect"},
      {"https://https://api.example.pl", "wss://api.example.pl/api/v1/websocket/connect"},
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/api/v1/websocket/connect"},
      {"127.0.0.1:8080", "ws://127.0.0.1:8080/api/v1/websocket/connect"},
      {"https://api.example.pl/base/", "wss://api.example.pl/base/api/v1/websocket/connect"},
      {"HTTPS://api.example.pl", "ws://HTTPS://api.example.pl/api/v1/websocket/connect"},
      {"", "ws:///api/v1/websocket/connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(ws::feed_url(c.base), c.url);
  }
}

// Exact equality means no header beyond these two is sent, and the token follows "Bearer "
// unchanged.
TEST(FeedUrl, HandshakeHeadersAreExactlyTheTwo) {
  const net::Headers expected = {{"X-User-Type", "provider"}, {"Authorization", "Bearer abc.def"}};
  EXPECT_EQ(ws::feed_headers("abc.def"), expected);
}

// With a cap of 30 the wait starts at 1 and doubles: 1, 2, 4, 8, 16, then 32 is clamped to 30 and
// stays there. After reset() the sequence starts again from 1.
TEST(Backoff, DoublesToTheCapAndResets) {
  ws::Backoff b(30);
  std::vector<std::uint64_t> seen;
  for (int i = 0; i < 8; ++i) {
    seen.push_back(b.current());
    b.grow();
  }
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 30, 30, 30}));
  b.reset();
  EXPECT_EQ(b.current(), 1u);
  b.grow();
  EXPECT_EQ(b.current(), 2u);
}

// decide_tick compares the time since the last frame with the watchdog strictly, so 75 s exactly
// continues and 75 s plus 1 ns times out. The watchdog is checked before the online flag, so an
// offline loop past the limit reports Timeout, not Close.
TEST(IdleTick, WatchdogFirstThenTheFlag) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    ws::Duration since;
    bool online;
    ws::TickAction action;
  } cases[] = {
      {"75 s exactly, online", 75s, true, ws::TickAction::Continue},
      {"75 s and 1 ns, online", 75s + 1ns, true, ws::TickAction::Timeout},
      {"6 s, offline", 6s, false, ws::TickAction::Close},
      {"80 s, offline: the watchdog wins", 80s, false, ws::TickAction::Timeout},
      {"5 s, online", 5s, true, ws::TickAction::Continue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ws::decide_tick(c.since, 75s, c.online), c.action);
  }
}

// The same point gives exactly zero, Warsaw to Kraków is about 252 km, and a NaN coordinate
// carries through as NaN rather than as a number.
TEST(Distance, GoldenValues) {
  EXPECT_EQ(api::great_circle_km(52.2297, 21.0122, 52.2297, 21.0122), 0.0);
  EXPECT_NEAR(api::great_circle_km(52.2297, 21.0122, 50.0647, 19.9450), 252.0, 1.0);
  EXPECT_TRUE(std::isnan(api::great_circle_km(52.0, 21.0, std::numeric_limits<double>::quiet_NaN(), 21.0)));
}

// Polish is set before and after each test, so a test that switches language cannot change the
// texts seen by the tests that follow.
class HandleEvent : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_lang(i18n::Lang::Pl); }
  void TearDown() override { i18n::set_lang(i18n::Lang::Pl); }
  void base(double lat, double lng, double radius) {
    state.settings.write([&](config::AppSettings& s) {
      s.base_latitude = lat;
      s.base_longitude = lng;
      s.radius_km = radius;
    });
  }
  void handle(std::string_view text) { ws::handle_event(desk.handle(), state, text); }
  // This is the set that mark_announced fills, shared by the feed and the poll; a test reads it to
  // tell an announced id from a dropped one.
  bool seen(std::uint64_t id) {
    return state.seen_request_ids.read([id](const auto& s) { return s.contains(id); });
  }

  Desktop desk;
  config::AppState state{std::filesystem::temp_directory_path(), nullptr};
};

// A new request gives three entries in this order: notification, event, tray alert. With no
// location the 50 km filter is skipped. Id 17 is then in the seen set, so the identical second
// message adds nothing.
TEST_F(HandleEvent, NewRequestWithoutLocationThenTheSameAgain) {
  base(52.2297, 21.0122, 50);
  handle(R"({"type":"assistance_request.new","data":{"assistance_request_id":17}})");
  const std::vector<Entry> expected = {
      {"notify", "Nowe zgłoszenie — zgłoszenie | Zlecenie #17"},
      {"event request:new", R"({"id":17})"},
      {"tray alert", ""},
  };
  EXPECT_EQ(desk.log(), expected);
  handle(R"({"type":"assistance_request.new","data":{"assistance_request_id":17}})");
  EXPECT_EQ(desk.log(), expected);
}

// The id must be a positive integer that fits in 64 bits. Top-level order_id is used only when
// data.assistance_request_id is absent or data is not an object; a present pointer of the wrong
// type (a string, 12.0, -3, null) drops the message. Zero is dropped too.
TEST_F(HandleEvent, RequestIdReadings) {
  struct Case {
    const char* name;
    const char* message;
    std::optional<std::uint64_t> announced;
  } cases[] = {
      {"pointer present but a string: order_id not consulted",
       R"({"type":"assistance_request.new","order_id":17,"data":{"assistance_request_id":"17"}})",
       std::nullopt},
      {"no pointer: top-level order_id", R"({"type":"assistance_request.new","order_id":42})", 42},
      {"12.0 is not an id", R"({"type":"assistance_request.new","data":{"assistance_request_id":12.0}})", std::nullopt},
      {"-3 is not an id", R"({"type":"assistance_request.new","data":{"assistance_request_id":-3}})", std::nullopt},
      {"null is not an id", R"({"type":"assistance_request.new","data":{"assistance_request_id":null}})", std::nullopt},
      {"0 is ignored", R"({"type":"assistance_request.new","data":{"assistance_request_id":0}})", std::nullopt},
      {"largest u64",
       R"({"type":"assistance_request.new","data":{"assistance_request_id":18446744073709551615}})",
       18446744073709551615ull},
      {"data not an object: order_id", R"({"type":"assistance_request.new","data":5,"order_id":43})", 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.clear();
    handle(c.message);
    const auto ids = desk.payloads("event request:new");
    if (c.announced) {
      EXPECT_EQ(ids, std::vector<std::string>{"{\"id\":" + std::to_string(*c.announced) + "}"});
    } else {
      EXPECT_TRUE(desk.log().empty());
    }
  }
}

// A request is announced when its distance is at most the radius. `exact` comes from the same
// function the handler uses, so the equal case compares identical doubles and is announced. With
// no base set nothing is filtered.
TEST_F(HandleEvent, DistanceFilter) {
  // Kraków is about 252 km from Warsaw.
  const char* krakow =
      R"({"type":"assistance_request.new","data":{"assistance_request_id":%ID%,"location":{"latitude":50.0647,"longitude":19.9450}}})";
  // Each case gets a fresh id (101 to 104), so an id announced by one case cannot silence the next
  // one through the seen set.
  auto message = [&](int id) {
    std::string m = krakow;
    m.replace(m.find("%ID%"), 4, std::to_string(id));
    return m;
  };
  const double exact = api::great_circle_km(52.2297, 21.0122, 50.0647, 19.9450);
  struct Case {
    const char* name;
    std::optional<double> radius;  // none: no base set
    bool announced;
  } cases[] = {
      {"outside the radius", 50.0, false},
      {"exactly at the radius", exact, true},
      {"inside the radius", 300.0, true},
      {"no base set", std::nullopt, true},
  };
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    state.settings.write([&](config::AppSettings& s) {
      s.base_latitude = c.radius ? std::optional<double>(52.2297) : std::nullopt;
      s.base_longitude = c.radius ? std::optional<double>(21.0122) : std::nullopt;
      s.radius_km = c.radius.value_or(50.0);
    });
    desk.clear();
    handle(message(id));
    EXPECT_EQ(desk.count("event request:new"), c.announced ? 1u : 0u);
    // A dropped request stays unannounced, so the poll may still find it.
    EXPECT_EQ(seen(id), c.announced);
  }
}

// A location without a numeric longitude skips the filter. Both ids are announced even though
// latitude 50.0 lies far outside the 10 km radius.
TEST_F(HandleEvent, LocationIncompleteSkipsTheFilter) {
  base(52.2297, 21.0122, 10);
  handle(R"({"type":"assistance_request.new","data":{"assistance_request_id":5,"location":{"latitude":50.0}}})");
  handle(
      R"({"type":"assistance_request.new","data":{"assistance_request_id":6,"location":{"latitude":50.0,"longitude":"19"}}})");
  EXPECT_EQ(desk.payloads("event request:new"), (std::vector<std::string>{R"({"id":5})", R"({"id":6})"}));
}

// The request_type picks a localized label for the title, and the body joins "#9" and the
// description with " · ".
TEST_F(HandleEvent, NotificationTextsComeFromTheMessage) {
  handle(R"({"type":"assistance_request.new","data":{"assistance_request_id":9,"request_type":"heatPumpService",)"
         R"("description":"<b>Pompa</b> & piec"}})");
  // Passed on unchanged: the notifier escapes markup where the service reads it.
  EXPECT_EQ(desk.payloads("notify"),
            std::vector<std::string>{"Nowe zgłoszenie — Serwis pompy ciepła | #9 · <b>Pompa</b> & piec"});
}

// mark_announced returns true only the first time it sees an id. An id the poll has already
// claimed makes the feed message produce nothing, and a second claim returns false.
TEST_F(HandleEvent, PollAnnouncedBeforeMeansNothing) {
  ASSERT_TRUE(ws::mark_announced(state, 31));
  handle(R"({"type":"assistance_request.new","data":{"assistance_request_id":31}})");
  EXPECT_TRUE(desk.log().empty());
  EXPECT_FALSE(ws::mark_announced(state, 31));
}

// Entries come in this fixed order, ending with the event that opens request 55. The body comes
// from the i18n function, so this test pins the order of effects, not the wording.
TEST_F(HandleEvent, OfferAcceptedEffectsInOrder) {
  handle(R"({"type":"offer.accepted","data":{"assistance_request_id":55,"id":9}})");
  const std::vector<Entry> expected = {
      {"notify", "Wycena zaakceptowana! | " + i18n::notify_offer_accepted_body(55)},
      {"tray alert", ""},
      {"window show", ""},
      {"window focus", ""},
      {"event offer:accepted", R"({"order_id":55,"offer_id":9})"},
      {"event notify:open_request", R"({"id":55})"},
  };
  EXPECT_EQ(desk.log(), expected);
}

// The order id is the top-level order_id when it is an integer, 0 included; otherwise it is
// data.assistance_request_id; with neither it is 0. The offer id is data.offer_id whenever that
// key is present, even as null, else data.id. The open_request event is emitted only for a
// non-zero order id.
TEST_F(HandleEvent, OfferAcceptedIds) {
  struct Case {
    const char* name;
    const char* message;
    const char* payload;
    bool opens;
  } cases[] = {
      {"order_id 0 is a valid reading",
       R"({"type":"offer.accepted","order_id":0,"data":{"assistance_request_id":55}})",
       R"({"order_id":0,"offer_id":null})",
       false},
      {"offer_id present as null wins over id",
       R"({"type":"offer.accepted","order_id":7,"data":{"offer_id":null,"id":9}})",
       R"({"order_id":7,"offer_id":null})",
       true},
      {"offer_id preferred",
       R"({"type":"offer.accepted","order_id":7,"data":{"offer_id":3,"id":9}})",
       R"({"order_id":7,"offer_id":3})",
       true},
      {"no ids at all", R"({"type":"offer.accepted"})", R"({"order_id":0,"offer_id":null})", false},
      {"order_id a string: the data pointer",
       R"({"type":"offer.accepted","order_id":"7","data":{"assistance_request_id":8}})",
       R"({"order_id":8,"offer_id":null})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.clear();
    handle(c.message);
    EXPECT_EQ(desk.payloads("event offer:accepted"), std::vector<std::string>{c.payload});
    EXPECT_EQ(desk.count("event notify:open_request"), c.opens ? 1u : 0u);
  }
  // Never de-duplicated.
  desk.clear();
  handle(R"({"type":"offer.accepted","order_id":7})");
  handle(R"({"type":"offer.accepted","order_id":7})");
  EXPECT_EQ(desk.count("event offer:accepted"), 2u);
  EXPECT_EQ(desk.count("notify"), 2u);
}

// Only the title follows the language; the body again comes from the i18n function. TearDown puts
// Polish back.
TEST_F(HandleEvent, OfferAcceptedTitleFollowsTheLanguage) {
  i18n::set_lang(i18n::Lang::En);
  handle(R"({"type":"offer.accepted","order_id":0})");
  EXPECT_EQ(desk.payloads("notify"),
            std::vector<std::string>{"Quote accepted! | " + i18n::notify_offer_accepted_body(0)});
}

// The payload is the received text itself, not a re-serialized document, so each case must come
// back byte for byte.
TEST_F(HandleEvent, RequestUpdatedPassedOnAsReceived) {
  // Key order, white space and number spelling all stay as the server wrote them.
  const char* const cases[] = {
      R"({"type":"assistance_request.updated","z":1,"data":{"id":4,"price":2.50,"status":"DONE"},"a":[1,2]})",
      R"( { "type" : "assistance_request.updated", "data" : { "total" : 1.0e3, "note" : "\u0142\u00f3d\u017a" } } )",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    desk.clear();
    handle(c);
    EXPECT_EQ(desk.log(), (std::vector<Entry>{{"event request:updated", c}}));
  }
}

// `n` arrays, one inside the other.
std::string nested_arrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }
// This builds {"a":{"a":...null}} with `n` objects, closed by `n` braces.
std::string nested_objects(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "{\"a\":";
  s += "null";
  s += std::string(n, '}');
  return s;
}

TEST_F(HandleEvent, DeeplyNestedMessagesAreDropped) {
  // 200 KB of brackets: reading or writing such a document recursively
  // exhausts the stack. Deeper than the reader's limit, each is dropped like
  // any unreadable message.
  constexpr std::size_t kDeep = 100'000;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"changed request", R"({"type":"assistance_request.updated","data":)" + nested_arrays(kDeep) + "}"},
      {"changed request, nested objects",
       R"({"type":"assistance_request.updated","data":)" + nested_objects(kDeep) + "}"},
      {"new request",
       R"({"type":"assistance_request.new","data":{"assistance_request_id":61,"extra":)" + nested_arrays(kDeep) + "}}"},
      {"accepted quote", R"({"type":"offer.accepted","order_id":62,"data":)" + nested_objects(kDeep) + "}"},
      {"nesting before the type", R"({"x":)" + nested_arrays(kDeep) + R"(,"type":"assistance_request.updated"})"},
      {"unknown kind", R"({"type":"other","data":)" + nested_arrays(kDeep) + "}"},
      {"no object at all", nested_arrays(kDeep)},
  };
  // The log is cleared for each case, so an empty log means this message alone had no effect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.clear();
    handle(c.text);
    EXPECT_TRUE(desk.log().empty());
  }
  // The dropped new request was never marked as seen, so a later poll can still announce id 61.
  EXPECT_FALSE(seen(61));

  // Within the limit (127 levels in all) a message is handled as usual.
  const std::string deepest = R"({"type":"assistance_request.updated","data":)" + nested_arrays(126) + "}";
  handle(deepest);
  EXPECT_EQ(desk.log(), (std::vector<Entry>{{"event request:updated", deepest}}));
}

// These cases share one log that is never cleared, so any effect from any case fails every later
// check. The type is matched by case, must be a string and must be a known kind. The top level
// must be an object, and empty or unreadable text is dropped.
TEST_F(HandleEvent, IgnoredSilently) {
  const char* cases[] = {
      "not json",
      R"([{"type":"assistance_request.new","order_id":1}])",
      R"({"order_id":1})",
      R"({"type":"Assistance_request.new","order_id":1})",
      R"({"type":"offer.ACCEPTED","order_id":1})",
      R"({"type":5,"order_id":1})",
      R"({"type":"something.else","order_id":1})",
      "",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    handle(c);
    EXPECT_TRUE(desk.log().empty());
  }
}

}  // namespace
