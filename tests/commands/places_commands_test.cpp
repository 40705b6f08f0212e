// Place search, company addresses and the base location, through the real
// client against the loopback fake marketplace and its search path.
#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>

#include "build_config.h"
#include "files/replace.h"
#include "runtime/log.h"
#include "market_commands.h"
#include "support/run_task.h"

namespace {

using markettest::MarketCommands;
using std::chrono::seconds;
using testsupport::EnvGuard;
using TimePoint = commands::PaceClock::time_point;

// A clock that never sleeps: a wait moves its time forward to the end of the
// wait, and every wait is written down. With a gate set, a wait first lasts
// until the test opens the gate (a second that passes while something else
// happens).
class StepClock final : public commands::PaceClock {
 public:
  // Time starts an hour after the clock's zero point and moves only through wait_until and
  // advance.
  time_point now() override { return now_; }
  // Every target is recorded, even one already in the past. Time only moves forward, so a wait for
  // an earlier time leaves now_ unchanged.
  app::Task<void> wait_until(time_point t) override {
    waits.push_back(t);
    // as_tuple turns a cancelled timer into a plain result instead of an exception, so cancelling
    // the gate ends the wait just as expiry would.
    if (gate) (void)co_await gate->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (t > now_) now_ = t;
  }
  // Moves time without a wait, so nothing is added to waits. This is how a quiet spell is
  // modelled.
  void advance(std::chrono::steady_clock::duration d) { now_ += d; }

  std::vector<time_point> waits;
  // Not owned, so the timer must outlive any wait that uses it.
  boost::asio::steady_timer* gate = nullptr;

 private:
  time_point now_ = time_point{} + std::chrono::hours(1);
};

// Notes the clock's time at every request it passes on.
class TimedClient final : public net::HttpClient {
 public:
  TimedClient(std::shared_ptr<net::HttpClient> inner, std::shared_ptr<StepClock> clock)
      : inner_(std::move(inner)), clock_(std::move(clock)) {}
  boost::asio::awaitable<Result<net::HttpResponse>> send(net::HttpRequest r) override {
    // The time is taken before the inner send, so it marks when the search was released rather
    // than when it was answered.
    sent_at.push_back(clock_->now());
    co_return co_await inner_->send(std::move(r));
  }
  std::vector<TimePoint> sent_at;

 private:
  std::shared_ptr<net::HttpClient> inner_;
  std::shared_ptr<StepClock> clock_;
};

// A PlaceSearch of its own with a step clock, searching the fake.
class PlaceSearchTest : public MarketCommands {
 protected:
  void SetUp() override {
    MarketCommands::SetUp();
    // Built only after the base SetUp, because state and its client are created there.
    timed = std::make_shared<TimedClient>(state->client, clock);
  }
  Result<std::vector<commands::PlaceHit>> search(std::string query, std::uint32_t limit = 8) {
    // testsupport::run drives the search to completion. The default limit of 8 shows up as limit=8
    // in the sent query.
    return testsupport::run(places.search(timed, std::move(query), limit));
  }
  std::vector<fake::RecordedRequest> searches() { return market.requests_to("GET", "/search"); }

  std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
  // A separate instance from PlaceSearch::shared(), which the dispatcher commands use, so its
  // cache and pacing are the test's alone.
  commands::PlaceSearch places{clock};
  std::shared_ptr<TimedClient> timed;
};

struct EncodingCase {
  const char* name;
  std::string query;
  std::string q;  // the raw "q" value sent; empty: nothing sent
};

// Trimmed "a" sends nothing and returns an empty list, while the two-byte "ą" is sent as %C4%85.
// Blanks become %20, the comma %2C and reserved bytes are escaped, while unreserved letters,
// digits and -._~ are kept. A no-break space and an ideographic space are trimmed like ASCII
// blanks.
TEST_F(PlaceSearchTest, QueryIsTrimmedPercentEncodedAndSentInTheFixedOrder) {
  const std::vector<EncodingCase> cases = {
      {"one letter", "a", ""},
      {"one letter in blanks", "  a \t", ""},
      {"only blanks", "   ", ""},
      {"one two-byte letter", "ą", "%C4%85"},
      {"blanks inside", " Plac Defilad ", "Plac%20Defilad"},
      {"comma and Polish letters", "Łomianki, Polska", "%C5%81omianki%2C%20Polska"},
      {"reserved bytes", "a+b&c=d/e?f#g", "a%2Bb%26c%3Dd%2Fe%3Ff%23g"},
      {"unreserved kept", "A-z.0_9~", "A-z.0_9~"},
      {"no-break space trimmed", "\u00A0Kraków\u3000", "Krak%C3%B3w"},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    market.clear_requests();
    auto hits = search(c.query);
    ASSERT_TRUE(hits) << hits.error().display();
    const auto sent = searches();
    if (c.q.empty()) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(hits->empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // The parameters always go in this order with q last, and the only thing that varies besides q
    // is the limit.
    EXPECT_EQ(sent[0].query, "format=json&addressdetails=1&limit=8&countrycodes=pl&q=" + c.q);
    EXPECT_EQ(sent[0].body, "");
  }
}

TEST_F(PlaceSearchTest, RequestNamesTheProgramAndCarriesNoMarketplaceHeaders) {
  ASSERT_TRUE(search("Warszawa", 1));
  const auto sent = searches();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target, "/search?format=json&addressdetails=1&limit=1&countrycodes=pl&q=Warszawa");
  // The User-Agent is assembled from the build's version and app id.
  EXPECT_EQ(sent[0].header("User-Agent"),
            std::string("brivolta-provider-desktop/") + BRV_VERSION + " (" + BRV_APP_ID + ")");
  EXPECT_EQ(sent[0].header("Accept-Language"), "pl");
  // No marketplace session data goes to the search service: there is no bearer token, user headers
  // or content type.
  for (const char* h : {"Authorization", "X-User-Type", "X-User-Language", "Content-Type"}) {
    EXPECT_FALSE(sent[0].header(h).has_value()) << h;
  }
}

struct ReplyCase {
  const char* name;
  std::string body;
  std::string hits;  // the hits written as the page receives them
};

// Coordinates count only as strings that read fully as finite numbers. A JSON number, a leading
// blank, a decimal comma, inf, nan or overflow drops the element, while exponent form is read. A
// missing or non-text display_name becomes "—", but an empty text is kept. Non-objects are
// skipped, order and duplicates are kept, and a reply that is not a JSON list yields an empty
// success.
TEST_F(PlaceSearchTest, ReplyElementsWithoutUsableCoordinatesAreSkipped) {
  const std::vector<ReplyCase> cases = {
      {"hit",
       R"([{"lat":"52.25","lon":"21.0","display_name":"Warszawa"}])",
       R"([{"label":"Warszawa","latitude":52.25,"longitude":21.0}])"},
      {"no display name", R"([{"lat":"1","lon":"2"}])", R"([{"label":"—","latitude":1.0,"longitude":2.0}])"},
      {"empty display name",
       R"([{"lat":"1","lon":"2","display_name":""}])",
       R"([{"label":"","latitude":1.0,"longitude":2.0}])"},
      {"display name not a text",
       R"([{"lat":"1","lon":"2","display_name":7}])",
       R"([{"label":"—","latitude":1.0,"longitude":2.0}])"},
      {"numeric lat", R"([{"lat":52.2,"lon":"21.0","display_name":"x"}])", "[]"},
      {"missing lon", R"([{"lat":"52.2","display_name":"x"}])", "[]"},
      {"blank around number", R"([{"lat":" 52.2","lon":"21.0"}])", "[]"},
      {"not a number", R"([{"lat":"52,2","lon":"21.0"}])", "[]"},
      {"infinite", R"([{"lat":"inf","lon":"21.0"}])", "[]"},
      {"infinite, long form", R"([{"lat":"-Infinity","lon":"21.0"}])", "[]"},
      {"not a number value", R"([{"lat":"52.1","lon":"nan"}])", "[]"},
      {"overflowing", R"([{"lat":"1e999","lon":"21.0"}])", "[]"},
      {"exponent form read",
       R"([{"lat":"5.2e1","lon":"-2.1E1","display_name":"e"}])",
       R"([{"label":"e","latitude":52.0,"longitude":-21.0}])"},
      {"not an object",
       R"([7,"x",null,[1],{"lat":"1","lon":"1","display_name":"kept"}])",
       R"([{"label":"kept","latitude":1.0,"longitude":1.0}])"},
      {"order kept, duplicates kept",
       R"([{"lat":"2","lon":"2","display_name":"b"},{"lat":"1","lon":"1","display_name":"a"},{"lat":"2","lon":"2","display_name":"b"}])",
       R"([{"label":"b","latitude":2.0,"longitude":2.0},{"label":"a","latitude":1.0,"longitude":1.0},{"label":"b","latitude":2.0,"longitude":2.0}])"},
      {"object reply", R"({"lat":"1","lon":"1"})", "[]"},
      {"not JSON", "<html>busy</html>", "[]"},
      {"empty body", "", "[]"},
  };
  // Each case needs a different query, otherwise the first case's cached answer would be returned.
  int n = 0;
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts the fake's next /search reply.
    market.script("GET", "/search", {fake::Reply::json(200, c.body)});
    // A new query each time: the answers are cached.
    auto hits = search("case " + std::to_string(n++));
    ASSERT_TRUE(hits) << hits.error().display();
    EXPECT_EQ(::json::write(*hits), c.hits);
  }
}

TEST_F(PlaceSearchTest, ErrorStatusAndTransportFailureFailTheSearch) {
  market.script("GET", "/search", {fake::Reply::json(429, R"({"error":"Too many requests"})")});
  auto limited = search("Warszawa");
  ASSERT_FALSE(limited);
  // A 429 is mapped through AppError::from_api, and the page receives only the error text.
  EXPECT_EQ(limited.error(), AppError::from_api(429, R"({"error":"Too many requests"})"));
  EXPECT_EQ(limited.error().to_json(), "\"Too many requests\"");

  // Nothing listens on port 1 of the loopback host.
  env.set(commands::kEnvPlacesBaseUrl, "http://127.0.0.1:1");
  auto refused = search("Kraków");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Network);
  env.set(commands::kEnvPlacesBaseUrl, market.base_url());

  // A failure is not kept: the same query is asked again.
  auto again = search("Warszawa");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_FALSE(again->empty());
}

TEST_F(PlaceSearchTest, BurstIsSpacedOneSecondApartAndNothingIsDropped) {
  const TimePoint t0 = clock->now();
  for (const char* q : {"Warszawa", "Kraków", "Piaseczno"}) ASSERT_TRUE(search(q));
  // Each search waits until one second after the previous send, so three back-to-back searches go
  // at t0, t0+1s and t0+2s.
  EXPECT_EQ(timed->sent_at, (std::vector<TimePoint>{t0, t0 + seconds(1), t0 + seconds(2)}));

  // After a quiet spell the next one goes at once.
  clock->advance(seconds(10));
  const TimePoint later = clock->now();
  const auto waits_before = clock->waits.size();
  ASSERT_TRUE(search("Legionowo"));
  EXPECT_EQ(timed->sent_at.back(), later);
  EXPECT_EQ(clock->waits.size(), waits_before);
  // Four requests for four queries: pacing delays searches but never merges or drops them.
  EXPECT_EQ(searches().size(), 4u);
}

TEST_F(PlaceSearchTest, ConcurrentSearchesQueueForTheirTurn) {
  const TimePoint t0 = clock->now();
  boost::asio::io_context ctx;
  int answered = 0;
  for (const char* q : {"Warszawa", "Kraków", "Piaseczno", "Pruszków"}) {
    // All four coroutines start together on one context and compete for turns.
    boost::asio::co_spawn(
        ctx,
        [&, q]() -> boost::asio::awaitable<void> {
          auto r = co_await places.search(timed, q, 8);
          if (r) ++answered;
        },
        boost::asio::detached);
  }
  // Returns once all four have finished; without a gate, every StepClock wait completes at once.
  ctx.run();
  EXPECT_EQ(answered, 4);
  auto times = timed->sent_at;
  // Only the spacing is checked, not which query got which turn.
  std::sort(times.begin(), times.end());
  EXPECT_EQ(times, (std::vector<TimePoint>{t0, t0 + seconds(1), t0 + seconds(2), t0 + seconds(3)}));
}

TEST_F(PlaceSearchTest, IdenticalSearchesStartedTogetherMakeOneRequest) {
  boost::asio::io_context ctx;
  // The second search's turn comes once the first has its answer.
  boost::asio::steady_timer first_answered(ctx, boost::asio::steady_timer::time_point::max());
  clock->gate = &first_answered;
  std::vector<Result<std::vector<commands::PlaceHit>>> answers;
  for (int i = 0; i < 2; ++i) {
    boost::asio::co_spawn(
        ctx,
        [&]() -> boost::asio::awaitable<void> {
          answers.push_back(co_await places.search(timed, "Warszawa", 8));
          // Opens the gate after an answer arrives. The second cancel finds nothing waiting and
          // does nothing.
          first_answered.cancel();
        },
        boost::asio::detached);
  }
  ctx.run();
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[0]) << answers[0].error().display();
  ASSERT_TRUE(answers[1]) << answers[1].error().display();
  // Three is the size of the fake's default search answer.
  EXPECT_EQ(answers[0]->size(), 3u);
  EXPECT_EQ(*answers[1], *answers[0]);
  // Both callers got equal answers from a single request.
  EXPECT_EQ(searches().size(), 1u);
}

// Replies that produce an empty list only because they do not read as a list are not cached. In
// each case the second search asks again, the third is served from cache, and so there are exactly
// two requests.
TEST_F(PlaceSearchTest, OnlyAnswersThatReadAsAListAreKept) {
  const std::vector<ReplyCase> cases = {
      {"object reply", R"({"error":"Service busy"})", "[]"},
      {"not JSON", "<html>busy</html>", "[]"},
      {"empty body", "", "[]"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the earlier case's cached Warszawa answer so this case's script is reached.
    places.reset();
    market.clear_requests();
    market.script("GET", "/search", {fake::Reply::json(200, c.body)});
    auto unread = search("Warszawa");
    ASSERT_TRUE(unread) << unread.error().display();
    EXPECT_EQ(::json::write(*unread), c.hits);
    // The next search of the same text asks again, and its list is kept.
    auto asked = search("Warszawa");
    ASSERT_TRUE(asked) << asked.error().display();
    EXPECT_EQ(asked->size(), 3u);
    ASSERT_TRUE(search("Warszawa"));
    EXPECT_EQ(searches().size(), 2u);
  }
  // An empty list is an answer like any other.
  places.reset();
  market.clear_requests();
  // A real empty list is cached: the second Nigdzie search makes no request.
  market.script("GET", "/search", {fake::Reply::json(200, "[]")});
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(search("Nigdzie"));
  EXPECT_EQ(searches().size(), 1u);
}

// The cache key is the trimmed query together with the limit. An entry is reused at nine minutes
// and asked again at ten.
TEST_F(PlaceSearchTest, AnswersAreReusedForTenMinutesAndTheLast64Kept) {
  ASSERT_TRUE(search("Warszawa"));
  clock->advance(std::chrono::minutes(9));
  auto cached = search(" Warszawa ");  // the same trimmed query
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), 3u);
  EXPECT_EQ(searches().size(), 1u);
  // Another limit is another question.
  ASSERT_TRUE(search("Warszawa", 1));
  EXPECT_EQ(searches().size(), 2u);

  clock->advance(std::chrono::minutes(1));
  ASSERT_TRUE(search("Warszawa"));
  EXPECT_EQ(searches().size(), 3u);

  // 64 other queries push "Warszawa" out.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(search("miejsce " + std::to_string(i)));
  const auto before = searches().size();
  // The newest query is still cached.
  ASSERT_TRUE(search("miejsce 63"));
  EXPECT_EQ(searches().size(), before);
  ASSERT_TRUE(search("Warszawa"));
  EXPECT_EQ(searches().size(), before + 1);
}

struct OriginCase {
  const char* name;
  std::optional<std::string> env;
  std::string origin;
};

TEST(PlacesOrigin, EnvironmentMovesTheOriginUnderTheBaseUrlRule) {
  const std::vector<OriginCase> cases = {
      {"unset", std::nullopt, "https://nominatim.openstreetmap.org"},
      {"empty", "", "https://nominatim.openstreetmap.org"},
      {"https elsewhere", "https://geo.example.org/", "https://geo.example.org"},
      {"http on loopback", "http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"http on localhost", "http://localhost:9000//", "http://localhost:9000"},
      {"http elsewhere refused", "http://geo.example.org", "https://nominatim.openstreetmap.org"},
      {"not a URL", "geo.example.org", "https://nominatim.openstreetmap.org"},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh guard per case restores the variable when the case ends.
    EnvGuard env;
    if (c.env) env.set(commands::kEnvPlacesBaseUrl, *c.env);
    else env.unset(commands::kEnvPlacesBaseUrl);
    EXPECT_EQ(commands::places_origin(), c.origin);
  }
}

// ---- the three commands -----------------------------------------------------

TEST_F(MarketCommands, PlacesSearchAnswersThePageFormWithoutASession) {
  // places_search works without a token, because the search carries no marketplace session.
  sign_out();
  fakes::Answer a = call("places_search", R"({"query":" Plac Defilad "})");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json,
            R"([{"label":"Plac Defilad, Śródmieście Północne, Śródmieście, Warszawa, 00-901, Polska",)"
            R"("latitude":52.2296756,"longitude":21.0122287}])");
  const auto sent = market.requests_to("GET", "/search");
  ASSERT_EQ(sent.size(), 1u);
  // The command trims the query and uses the default limit of 8.
  EXPECT_EQ(sent[0].query, "format=json&addressdetails=1&limit=8&countrycodes=pl&q=Plac%20Defilad");
}

TEST_F(MarketCommands, PlacesSearchFailureReachesThePage) {
  market.script("GET", "/search", {fake::Reply::json(403, R"({"error":"Access blocked"})")});
  fakes::Answer a = call("places_search", R"({"query":"Warszawa"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"Access blocked\"");
  // A missing key is refused while the arguments are read, with the dispatcher's own message.
  fakes::Answer missing = call("places_search", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json,
            "\"invalid args `query` for command `places_search`: command places_search missing required key query\"");
}

TEST_F(MarketCommands, ProviderAddressesAreShapedForThePicker) {
  fakes::Answer a = call("provider_addresses");
  ASSERT_TRUE(a.ok) << a.json;
  // The label joins the company and the street with " — ", followed by the postal code and city.
  // When company and street are null (id 13), the label is just "05-092 Łomianki" and the nulls
  // are kept.
  EXPECT_EQ(a.json,
            R"([{"id":11,"label":"Ciepło-Serwis Wiśniewski Sp. z o.o. — ul. Puławska 145, 02-715 Warszawa",)"
            R"("company_name":"Ciepło-Serwis Wiśniewski Sp. z o.o.","street_with_number":"ul. Puławska 145",)"
            R"("postal_code":"02-715","city":"Warszawa","is_invoice_address":true,"is_branch_address":false},)"
            R"({"id":12,"label":"Ciepło-Serwis Wiśniewski — oddział Piaseczno — ul. Kościuszki 12, 05-500 Piaseczno",)"
            R"("company_name":"Ciepło-Serwis Wiśniewski — oddział Piaseczno","street_with_number":"ul. Kościuszki 12",)"
            R"("postal_code":"05-500","city":"Piaseczno","is_invoice_address":false,"is_branch_address":true},)"
            R"({"id":13,"label":"05-092 Łomianki","company_name":null,"street_with_number":null,)"
            R"("postal_code":"05-092","city":"Łomianki","is_invoice_address":false,"is_branch_address":true}])");
  const auto sent = market.requests_to("GET", "/api/v1/provider/addresses");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].body, "");
  // The only marketplace request carries the signed-in ID token as a bearer token.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + state->token.get().token->id_token);
}

struct MarketFailureCase {
  const char* name;
  bool signed_in;
  std::optional<fake::Reply> reply;
  // Empty means only the failure itself is checked, not its text.
  std::string answer;
};

// Both commands need the address list first. Signed out, they fail as unauthorized without a
// request; a 503 maps through from_api; an object instead of a list fails as well. Because no
// /search is made, use_provider_address stops before looking the address up.
TEST_F(MarketCommands, AddressCommandsMapMarketplaceFailures) {
  const std::vector<MarketFailureCase> cases = {
      {"signed out", false, std::nullopt, AppError::unauthorized().to_json()},
      {"server error",
       true,
       fake::Reply::json(503, R"({"error":"Przerwa techniczna"})"),
       AppError::from_api(503, R"({"error":"Przerwa techniczna"})").to_json()},
      {"not a list", true, fake::Reply::json(200, R"({"id":11})"), ""},
  };
  for (const char* command : {"provider_addresses", "use_provider_address"}) {
    for (const MarketFailureCase& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      if (c.signed_in) {
        sign_in();
      } else {
        sign_out();
      }
      market.clear_requests();
      if (c.reply) market.script("GET", "/api/v1/provider/addresses", {*c.reply});
      fakes::Answer a = call(command, R"({"addressId":11})");
      EXPECT_FALSE(a.ok);
      if (!c.answer.empty()) {
        EXPECT_EQ(a.json, c.answer);
      }
      EXPECT_EQ(market.count("GET", "/api/v1/provider/addresses"), c.signed_in ? 1u : 0u);
      EXPECT_EQ(market.count("GET", "/search"), 0u);
    }
  }
}

// Only the base label and coordinates change, and radius, language and the rest keep their values.
// The answer is the new public settings, also written pretty to settings.json.
TEST_F(MarketCommands, UseProviderAddressStoresTheDisplayLineAndTheHitsCoordinates) {
  state->settings.write([](config::AppSettings& s) {
    s.radius_km = 75;
    s.language = "en";
    s.base_label = "Stara baza";
  });
  const config::PublicSettings before = state->settings.get().to_public();
  fakes::Answer a = call("use_provider_address", R"({"addressId":11})");
  ASSERT_TRUE(a.ok) << a.json;

  config::PublicSettings expected = before;
  expected.base_label = "Ciepło-Serwis Wiśniewski Sp. z o.o. — ul. Puławska 145, 02-715 Warszawa";
  expected.base_latitude = 52.1881013;
  expected.base_longitude = 21.0047512;
  EXPECT_EQ(state->settings.get().to_public(), expected);
  EXPECT_EQ(a.json, expected.to_json());
  EXPECT_EQ(dir.read("settings.json"), expected.to_pretty_json());

  const auto sent = market.requests_to("GET", "/search");
  ASSERT_EQ(sent.size(), 1u);
  // The lookup uses limit 1 and a query of street, postal code, city and "Polska"; the company
  // name is left out.
  EXPECT_EQ(sent[0].query,
            "format=json&addressdetails=1&limit=1&countrycodes=pl&q="
            "ul.%20Pu%C5%82awska%20145%2C%2002-715%2C%20Warszawa%2C%20Polska");
}

TEST_F(MarketCommands, UseProviderAddressFailuresLeaveTheSettingsAlone) {
  const config::PublicSettings before = state->settings.get().to_public();
  // Under either process language, these answers are the Polish texts shown.
  for (const i18n::Lang lang : {i18n::Lang::Pl, i18n::Lang::En}) {
    SCOPED_TRACE(lang == i18n::Lang::En ? "en" : "pl");
    i18n::set_lang(lang);
    market.clear_requests();
    fakes::Answer unknown = call("use_provider_address", R"({"addressId":99})");
    EXPECT_FALSE(unknown.ok);
    // An id missing from the list fails before any search.
    EXPECT_EQ(unknown.json, "\"Nie znaleziono adresu firmy.\"");
    EXPECT_EQ(market.count("GET", "/search"), 0u);

    // Clears the shared cache used by the commands so the scripted empty reply is reached.
    commands::PlaceSearch::shared().reset();
    market.script("GET", "/search", {fake::Reply::json(200, "[]")});
    fakes::Answer nowhere = call("use_provider_address", R"({"addressId":13})");
    EXPECT_FALSE(nowhere.ok);
    // Address 13 has no street, so the query holds only postal code, city and country. An empty
    // hit list fails the command.
    EXPECT_EQ(nowhere.json, "\"Nie udało się zlokalizować adresu na mapie: 05-092, Łomianki, Polska\"");
  }
  EXPECT_EQ(state->settings.get().to_public(), before);
  // No failure wrote the settings file.
  EXPECT_FALSE(dir.exists("settings.json"));
}

TEST_F(MarketCommands, UseProviderAddressSucceedsWhenTheSettingsFileCannotBeWritten) {
  diag::Capture log;
  files::testing::set_write_fault(
      [](files::testing::WriteStep s) { return s == files::testing::WriteStep::Write ? ENOSPC : 0; });
  fakes::Answer a = call("use_provider_address", R"({"addressId":12})");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(state->settings.get().base_label,
            "Ciepło-Serwis Wiśniewski — oddział Piaseczno — ul. Kościuszki 12, 05-500 Piaseczno");
  // The in-memory settings hold the new base even though saving failed, and the command still
  // answers success.
  EXPECT_EQ(state->settings.get().base_latitude, 52.0792614);
  // Other warnings (a kept-alive connection dropped under load) may come too.
  EXPECT_THAT(log.warnings(), ::testing::Contains("persist settings: No space left on device"));
  // The failed write leaves no settings.json behind.
  EXPECT_FALSE(dir.exists("settings.json"));
}

}  // namespace
