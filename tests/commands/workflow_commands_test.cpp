// The work-screen commands called through the dispatcher, sent by the real
// HTTP client to the loopback fake marketplace.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "commands/workflow_commands.h"
#include "fake_marketplace.h"
#include "fakes.h"
#include "i18n/lang.h"
#include "net/client.h"

namespace {

using fakes::Answer;
using Json = nlohmann::json;

// The base coordinates appear verbatim in the expected query strings and bodies, so changing them
// means editing those strings too.
constexpr double kWarsawLat = 52.2297;
constexpr double kWarsawLng = 21.0122;
// Compared byte for byte; the English cases in the base test expect this same text, so it does not
// follow the process language.
constexpr const char* kMissingBase = "Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość).";

// A reply cut short after its head: a transport failure on a connection that
// was answered, so the client does not send the request again.
fake::Reply cut_short() { return fake::Reply::raw_bytes("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n[]"); }

// One request as the marketplace should receive it.
struct Sent {
  std::string method;
  std::string target;
  std::string body;
  // The defaulted equality compares all three fields, so comparing vectors of Sent also checks the
  // order of the requests.
  friend bool operator==(const Sent&, const Sent&) = default;
  // Lets gtest print a readable request when a comparison fails.
  friend std::ostream& operator<<(std::ostream& o, const Sent& s) {
    return o << s.method << " " << s.target << " " << s.body;
  }
};

class WorkflowCommands : public ::testing::Test {
 protected:
  // Only rt and d are built here; the rest happens in SetUp, where ASSERT macros may be used
  // because it returns void.
  WorkflowCommands() : rt(2), d(rt, desktop.handle()) {}
  // Joining here runs before any member is destroyed, so a command's pending steps finish while
  // market, desktop and state still exist.
  ~WorkflowCommands() override { rt.join(); }

  void SetUp() override {
    // The real HTTP client runs on the single-thread pool declared below.
    auto client = net::make_http_client(pool.get_executor());
    ASSERT_TRUE(client) << client.error().display();
    // The settings are written directly into memory rather than loaded, so the base URL points at
    // the loopback marketplace and the radius is 50.
    state = std::make_shared<config::AppState>(std::filesystem::path("."), *client);
    state->settings.write([&](config::AppSettings& s) {
      s.api_base_url = market.base_url();
      s.base_latitude = kWarsawLat;
      s.base_longitude = kWarsawLng;
      s.radius_km = 50;
      s.language = "pl";
    });
    // Signing in happens before the state is handed to the dispatcher, so every test starts signed
    // in.
    sign_in();
    d.manage(state);
    d.manage(config::make_live_feed_switch().first);
    // Registration failing would make every command unknown, so it is asserted once here.
    ASSERT_TRUE(commands::register_workflow_commands(d).ok());
  }
  void TearDown() override {
    // Tests may switch to English; the pool is joined here, before the destructor joins the
    // runtime.
    i18n::set_lang(i18n::Lang::Pl);
    pool.join();
  }

  void sign_in() {
    // The id token comes from the fake marketplace for its provider account, and the refresh token
    // is the one it pairs with that id token.
    const std::string id_token = market.issue_id_token("provider@example.com");
    ASSERT_FALSE(id_token.empty());
    config::TokenState t;
    t.id_token = id_token;
    t.refresh_token = market.refresh_token_for(id_token);
    state->token.set(config::TokenSlot{t, 1});
  }
  // An empty slot is what makes the commands answer with the expired-session text.
  void sign_out() { state->token.set(config::TokenSlot{}); }
  // A nullopt clears that coordinate, which is how the tests describe a base that is only half
  // set.
  void set_base(std::optional<double> lat, std::optional<double> lng) {
    state->settings.write([&](config::AppSettings& s) {
      s.base_latitude = lat;
      s.base_longitude = lng;
    });
  }

  Answer call(std::string_view name, std::string args = "{}") {
    auto a = fakes::call(d, name, std::move(args));
    // The command name goes into the message so a silent command can be told apart inside a loop.
    EXPECT_TRUE(a.has_value()) << name << " has no body";
    return a.value_or(Answer{});
  }
  Json reply_of(std::string_view name, std::string args = "{}") {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << a.json;
    // On failure this yields a null Json instead of the error string, so the index checks that
    // follow fail visibly.
    return a.ok ? Json::parse(a.json) : Json();
  }
  // A snapshot of what the marketplace received, in arrival order.
  std::vector<Sent> sent() {
    std::vector<Sent> out;
    for (const auto& r : market.requests()) out.push_back({r.method, r.target, r.body});
    return out;
  }
  // The user text a failing command hands the page (a JSON string).
  static std::string rejection(std::string_view text) { return Json(std::string(text)).dump(); }

  // The runtime outlives the client's I/O pool: a command's last steps may
  // still run on an I/O thread after its answer reached the test, and they
  // release the runtime's strand. (The destructor first waits for those
  // steps: the last of them may drop the state, whose client closes its
  // sockets on the I/O pool.)
  app::Runtime rt;
  // One I/O thread, so the client's work on sockets is serialised.
  boost::asio::thread_pool pool{1};
  fake::Marketplace market;
  fakes::Desktop desktop;
  config::SharedState state;
  commands::Dispatcher d;
};

// ---------------------------------------------------------------------------
// What each command sends, byte for byte.

struct WireCase {
  const char* name;
  const char* command;
  std::string args;
  std::vector<Sent> expected;
};

// The object form of a new route slot without time_hint and notes, and without its closing brace,
// so each case appends those two keys and closes it.
const char* const kSlotForm =
    R"({"origin_label":"Warszawa","origin_lat":52.2,"origin_lng":21,"dest_label":"Radom","dest_lat":51.4,)"
    R"("dest_lng":21.15,"travel_date":"2025-03-20","commodity":"PROPANE","packaging":"BULK","free_qty":500,)"
    R"("qty_unit":"l","free_stops":3)";
// The expected body keys in alphabetical order, with numbers printed as doubles: 500 becomes
// 500.0.
const char* const kSlotBody =
    R"("commodity":"PROPANE","dest_label":"Radom","dest_lat":51.4,"dest_lng":21.15,"free_qty":500.0,)"
    R"("free_stops":3,)";
// Split from kSlotBody so that notes and time_hint can be spliced in at their alphabetical places;
// 21 reappears as 21.0.
const std::string kSlotBodyTail =
    R"("origin_label":"Warszawa","origin_lat":52.2,"origin_lng":21.0,"packaging":"BULK","qty_unit":"l",)"
    R"("travel_date":"2025-03-20")";

std::vector<WireCase> wire_cases() {
  // The provider coordinates every quote body carries, taken from the stored base.
  const std::string base = R"("provider_latitude":52.2297,"provider_longitude":21.0122)";
  // A slot body starts with the base coordinates under base_lat and base_lng, which sort ahead of
  // kSlotBody's keys.
  const std::string slot_base = std::string(R"("base_lat":52.2297,"base_lng":21.0122,)") + kSlotBody;
  // Rules these cases pin down: a null cost is left out while a blank description is kept; the
  // cluster id goes only into the path; array forms give the same body as object forms; an absent
  // or null assignee is sent as null; a fulfilment name is trimmed and dropped when blank, while
  // e-mails are sent as typed; null payment flags are dropped, but an object is always sent; an
  // absent, null or empty slot status gives no query, while a single space is a status.
  return {
      {"list then offers",
       "requests_list",
       "{}",
       {{"GET", "/api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=50&status=PENDING", ""},
        {"GET", "/api/v1/offers?status=pending,accepted", ""}}},
      {"detail", "request_get", R"({"id":1201})", {{"GET", "/api/v1/service-requests/1201", ""}}},
      {"quote with a null cost and a blank description",
       "offer_create",
       R"({"form":{"assistance_request_id":1299,"approx_fulfillment_at":"2025-03-20","travel_cost_gross":null,)"
       R"("assistance_cost_gross":120,"description":"  "}})",
       {{"GET", "/api/v1/service-requests/1299", ""},
        {"POST",
         "/api/v1/offers",
         R"({"approx_distance":0.0,"approx_fulfillment_at":"2025-03-20","assistance_cost_gross":120.0,)"
         R"("assistance_request_id":1299,"description":"  ",)" +
             base + "}"}}},
      {"cluster", "cluster_get", R"({"id":71})", {{"GET", "/api/v1/delivery-clusters/71", ""}}},
      {"cluster quote: id in the path only, no distance",
       "cluster_offer_create",
       R"({"form":{"cluster_id":71,"unit_price_gross":12,"drop_fee_gross":30.5,"approx_fulfillment_at":"2025-03-21"}})",
       {{"POST",
         "/api/v1/delivery-clusters/71/offers",
         R"({"approx_fulfillment_at":"2025-03-21","drop_fee_gross":30.5,)" + base + R"(,"unit_price_gross":12.0})"}}},
      {"cluster quote as an array form",
       "cluster_offer_create",
       R"({"form":[71,12.5,30,"2025-03-21","Dwa kursy"]})",
       {{"POST",
         "/api/v1/delivery-clusters/71/offers",
         R"({"approx_fulfillment_at":"2025-03-21","description":"Dwa kursy","drop_fee_gross":30.0,)" + base +
             R"(,"unit_price_gross":12.5})"}}},
      {"employees", "list_employees", "{}", {{"GET", "/api/v1/provider/employees", ""}}},
      {"assign an employee, then read back",
       "assign_driver",
       R"({"requestId":1201,"assignedUserId":103})",
       {{"POST", "/api/v1/service-requests/1201/assign", R"({"assigned_user_id":103})"},
        {"GET", "/api/v1/service-requests/1201", ""}}},
      {"unassign by an absent id",
       "assign_driver",
       R"({"requestId":1201})",
       {{"POST", "/api/v1/service-requests/1201/assign", R"({"assigned_user_id":null})"},
        {"GET", "/api/v1/service-requests/1201", ""}}},
      {"unassign by a null id",
       "assign_driver",
       R"({"requestId":1201,"assignedUserId":null})",
       {{"POST", "/api/v1/service-requests/1201/assign", R"({"assigned_user_id":null})"},
        {"GET", "/api/v1/service-requests/1201", ""}}},
      {"link: name trimmed, e-mail as typed",
       "send_fulfillment_link",
       R"({"requestId":1201,"email":" kierowca@example.com ","name":"  Jan Kowalski  "})",
       {{"POST",
         "/api/v1/service-requests/1201/fulfillment-link",
         R"({"email":" kierowca@example.com ","name":"Jan Kowalski"})"}}},
      {"link: blank name left out",
       "send_fulfillment_link",
       R"({"requestId":1201,"email":"k@example.com","name":" \t "})",
       {{"POST", "/api/v1/service-requests/1201/fulfillment-link", R"({"email":"k@example.com"})"}}},
      {"link: empty name left out",
       "send_fulfillment_link",
       R"({"requestId":1201,"email":"k@example.com","name":""})",
       {{"POST", "/api/v1/service-requests/1201/fulfillment-link", R"({"email":"k@example.com"})"}}},
      {"link: no name",
       "send_fulfillment_link",
       R"({"requestId":1201,"email":"k@example.com"})",
       {{"POST", "/api/v1/service-requests/1201/fulfillment-link", R"({"email":"k@example.com"})"}}},
      {"revoke without a body",
       "revoke_fulfillment_link",
       R"({"requestId":1201})",
       {{"POST", "/api/v1/service-requests/1201/fulfillment-link/revoke", ""}}},
      {"contacts", "list_driver_contacts", "{}", {{"GET", "/api/v1/provider/driver-contacts", ""}}},
      {"new contact: empty name and padded e-mail as given",
       "create_driver_contact",
       R"({"name":"","email":" nowy@example.com "})",
       {{"POST", "/api/v1/provider/driver-contacts", R"({"email":" nowy@example.com ","name":""})"}}},
      {"changed contact: both keys",
       "update_driver_contact",
       R"({"id":501,"name":"Marek Z.","email":"marek.zielinski@example.com"})",
       {{"PUT",
         "/api/v1/provider/driver-contacts/501",
         R"({"email":"marek.zielinski@example.com","name":"Marek Z."})"}}},
      {"removed contact",
       "delete_driver_contact",
       R"({"id":502})",
       {{"DELETE", "/api/v1/provider/driver-contacts/502", ""}}},
      {"payment methods", "payment_preferences_get", "{}", {{"GET", "/api/v1/provider/payment-preferences", ""}}},
      {"payment: only Klarna",
       "payment_preferences_set",
       R"({"acceptKlarna":true})",
       {{"PATCH", "/api/v1/provider/payment-preferences", R"({"accept_klarna":true})"}}},
      {"payment: cash off, others null",
       "payment_preferences_set",
       R"({"acceptCash":false,"acceptOnline":null,"acceptKlarna":null})",
       {{"PATCH", "/api/v1/provider/payment-preferences", R"({"accept_cash":false})"}}},
      {"payment: nothing given still sends an object",
       "payment_preferences_set",
       "{}",
       {{"PATCH", "/api/v1/provider/payment-preferences", "{}"}}},
      {"slots: no status", "route_slots_mine", "{}", {{"GET", "/api/v1/route-slots/mine", ""}}},
      {"slots: null status", "route_slots_mine", R"({"status":null})", {{"GET", "/api/v1/route-slots/mine", ""}}},
      {"slots: empty status", "route_slots_mine", R"({"status":""})", {{"GET", "/api/v1/route-slots/mine", ""}}},
      {"slots: status is one encoded value",
       "route_slots_mine",
       R"({"status":"a&b c"})",
       {{"GET", "/api/v1/route-slots/mine?status=a%26b%20c", ""}}},
      {"slots: blank status is a status",
       "route_slots_mine",
       R"({"status":" "})",
       {{"GET", "/api/v1/route-slots/mine?status=%20", ""}}},
      {"new slot: blank hint and null notes left out",
       "route_slot_create",
       std::string(R"({"form":)") + kSlotForm + R"(,"time_hint":"  ","notes":null}})",
       {{"POST", "/api/v1/route-slots", "{" + slot_base + kSlotBodyTail + "}"}}},
      {"new slot: padded hint sent as typed",
       "route_slot_create",
       std::string(R"({"form":)") + kSlotForm + R"(,"time_hint":" rano ","notes":"Cysterna"}})",
       {{"POST",
         "/api/v1/route-slots",
         "{" + slot_base + R"("notes":"Cysterna",)" + kSlotBodyTail.substr(0, kSlotBodyTail.find("\"travel_date")) +
             R"("time_hint":" rano ","travel_date":"2025-03-20"})"}}},
      {"new slot as a 14-element array",
       "route_slot_create",
       R"({"form":["Warszawa",52.2,21,"Radom",51.4,21.15,"2025-03-20","PROPANE","BULK",500,"l",3,null,null]})",
       {{"POST", "/api/v1/route-slots", "{" + slot_base + kSlotBodyTail + "}"}}},
      {"cancel a slot",
       "route_slot_cancel",
       R"({"id":301})",
       {{"PATCH", "/api/v1/route-slots/301", R"({"action":"cancel"})"}}},
      {"mark a slot full",
       "route_slot_mark_full",
       R"({"id":302})",
       {{"PATCH", "/api/v1/route-slots/302", R"({"action":"full"})"}}},
      {"profile then services",
       "provider_profile",
       "{}",
       {{"GET", "/api/v1/me", ""}, {"GET", "/api/v1/provider/specializations", ""}}},
  };
}

TEST_F(WorkflowCommands, EachCommandSendsItsMethodPathQueryAndBody) {
  // A request at the base itself, so the quote's distance is exactly zero.
  market.add_service_request(Json{{"id", std::uint64_t{1299}},
                                  {"emergency_type", "boilerService"},
                                  {"emergency_status", "PENDING"},
                                  {"latitude", kWarsawLat},
                                  {"longitude", kWarsawLng}});
  // Recorded requests are cleared per case, so each case is compared only with its own requests;
  // every one must carry the JSON content type, the provider user type and an authorization
  // header.
  for (const WireCase& c : wire_cases()) {
    SCOPED_TRACE(c.name);
    market.clear_requests();
    Answer a = call(c.command, c.args);
    EXPECT_TRUE(a.ok) << a.json;
    EXPECT_EQ(sent(), c.expected);
    for (const auto& r : market.requests()) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_EQ(r.header("X-User-Type"), "provider");
      EXPECT_TRUE(r.header("Authorization").has_value());
    }
  }
}

// ---------------------------------------------------------------------------
// requests_list

TEST_F(WorkflowCommands, ListWithoutABaseFailsInBothLanguagesWithNothingSent) {
  struct Case {
    const char* name;
    std::optional<double> lat, lng;
    i18n::Lang lang;
    bool signed_in;
  };
  // The last case is also signed out and still gets the base text, so the base check comes before
  // the sign-in check.
  for (const Case& c : {Case{"no latitude", std::nullopt, kWarsawLng, i18n::Lang::Pl, true},
                        Case{"no longitude", kWarsawLat, std::nullopt, i18n::Lang::Pl, true},
                        Case{"neither, English", std::nullopt, std::nullopt, i18n::Lang::En, true},
                        Case{"signed out too", std::nullopt, std::nullopt, i18n::Lang::En, false}}) {
    SCOPED_TRACE(c.name);
    set_base(c.lat, c.lng);
    i18n::set_lang(c.lang);
    // Staying signed out is harmless because this is the last case.
    if (!c.signed_in) sign_out();
    market.clear_requests();
    EXPECT_EQ(call("requests_list"), (Answer{false, rejection(kMissingBase)}));
    EXPECT_EQ(market.request_count(), 0u);
  }
}

// Three listed requests; the server's own marks are the opposite of the truth.
const char* const kListed = R"([{"id":1,"latitude":52.1,"longitude":21.0,"already_offered":true},)"
                            R"({"id":2,"latitude":52.1,"longitude":21.0,"already_offered":false},)"
                            R"({"id":3,"latitude":52.1,"longitude":21.0,"already_offered":true}])";

struct OffersCase {
  const char* name;
  std::vector<fake::Reply> filtered;    // answers to the filtered list
  std::vector<fake::Reply> unfiltered;  // answers to the whole list
  std::vector<bool> marks;              // already_offered of ids 1, 2, 3
  // Counted by path, so it includes the filtered call as well as any fallback to the whole list.
  std::size_t offer_calls;
};

// A filtered list that reads cleanly, even an empty one, is final. A failing status, a non-list
// body, any bad element or a cut-short reply makes the command read the whole list, where bad
// elements are skipped and any status counts. If the whole list fails too, nothing is marked but
// the listing still succeeds. The server's own already_offered marks are always replaced.
std::vector<OffersCase> offers_cases() {
  using fake::Reply;
  // One offer naming request 2, so a correct reading marks only the second request.
  const char* offer2 = R"([{"id":9,"assistance_request_id":2,"status":"pending"}])";
  return {
      {"filtered list read strictly", {Reply::json(200, offer2)}, {}, {false, true, false}, 1},
      {"empty filtered list is final", {Reply::json(200, "[]")}, {Reply::json(200, offer2)}, {false, false, false}, 1},
      {"filtered 500, whole list read", {Reply::json(500, "{}")}, {Reply::json(200, offer2)}, {false, true, false}, 2},
      {"filtered 404, whole list read", {Reply::json(404, "{}")}, {Reply::json(200, offer2)}, {false, true, false}, 2},
      {"filtered body not a list",
       {Reply::json(200, R"({"items":[]})")},
       {Reply::json(200, offer2)},
       {false, true, false},
       2},
      {"filtered list with a bad element",
       {Reply::json(200, R"([{"id":9,"assistance_request_id":2},{"id":"x"}])")},
       {Reply::json(200, offer2)},
       {false, true, false},
       2},
      {"filtered list cut short", {cut_short()}, {Reply::json(200, offer2)}, {false, true, false}, 2},
      {"whole list: bad elements skipped, any status counts",
       {Reply::json(500, "{}")},
       {Reply::json(200,
                    R"([{"id":8,"assistance_request_id":1,"status":"rejected"},{"id":"bad"},7,)"
                    R"({"assistance_request_id":2},{"id":10,"assistance_request_id":3}])")},
       {true, false, true},
       2},
      {"whole list an object",
       {Reply::json(500, "{}")},
       {Reply::json(200, R"({"id":9,"assistance_request_id":2})")},
       {false, false, false},
       2},
      {"whole list a string", {Reply::json(500, "{}")}, {Reply::json(200, R"("offers")")}, {false, false, false}, 2},
      {"whole list not JSON", {Reply::json(500, "{}")}, {Reply::text(200, "<html>")}, {false, false, false}, 2},
      {"whole list refused",
       {Reply::json(500, "{}")},
       {Reply::json(403, R"({"error":"no"})")},
       {false, false, false},
       2},
      {"whole list cut short", {Reply::json(500, "{}")}, {cut_short()}, {false, false, false}, 2},
  };
}

TEST_F(WorkflowCommands, ListMarksOfferedRequestsWhateverTheOffersReadingMeets) {
  for (const OffersCase& c : offers_cases()) {
    SCOPED_TRACE(c.name);
    // Scripts and recorded requests from the previous case are dropped, so every case starts from
    // the fixed listing below.
    market.clear_scripts();
    market.clear_requests();
    market.set_reply("GET", "/api/v1/service-requests", fake::Reply::json(200, kListed));
    // Scripted replies are consumed in order, one per call to that target.
    market.script("GET", "/api/v1/offers?status=pending,accepted", c.filtered);
    // The whole list is scripted as a path; the exact target above wins for
    // the filtered call.
    if (!c.unfiltered.empty()) market.script("GET", "/api/v1/offers", c.unfiltered);
    Json list = reply_of("requests_list");
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      // The command keeps the server's order rather than sorting.
      EXPECT_EQ(list[i]["id"], i + 1);  // the server's order
      EXPECT_EQ(list[i]["already_offered"], c.marks[i]) << "id " << i + 1;
    }
    // A value of 1 proves the whole list was never read; a value of 2 proves the fallback happened
    // once.
    EXPECT_EQ(market.count("GET", "/api/v1/offers"), c.offer_calls);
  }
}

TEST_F(WorkflowCommands, ListAsksWithTheStoredValuesUnroundedAndUnclamped) {
  state->settings.write([](config::AppSettings& s) {
    s.base_latitude = 50.064651234567;
    s.base_longitude = 19.9449799;
    // The list command passes the stored radius on as is; the 10 to 200 clamp belongs to the
    // settings commands.
    s.radius_km = 7.5;  // below the range the settings screen offers
  });
  EXPECT_TRUE(call("requests_list").ok);
  const auto lists = market.requests_to("GET", "/api/v1/service-requests");
  ASSERT_EQ(lists.size(), 1u);
  // Coordinates keep every digit they were stored with, and the radius is printed as 7.5.
  EXPECT_EQ(lists[0].target,
            "/api/v1/service-requests?lat=50.064651234567&lng=19.9449799&max_distance=7.5&status=PENDING");
}

TEST_F(WorkflowCommands, ListFailureIsReturnedAndNoOffersAreFetched) {
  market.set_reply("GET", "/api/v1/service-requests", fake::Reply::json(503, R"({"message":"przerwa"})"));
  // A 5xx answer with a message field becomes the server-error text followed by that message, and
  // the list failure stops before any offer is read.
  EXPECT_EQ(call("requests_list"), (Answer{false, rejection("Błąd serwera: przerwa")}));
  EXPECT_EQ(market.count("GET", "/api/v1/offers"), 0u);
}

TEST_F(WorkflowCommands, ListFromTheFixtureMarksTheProvidersOffers) {
  // The fixture's offers name 1203 (pending), 1207 (accepted) and 1150
  // (rejected); only the first two are read from the filtered list.
  Json list = reply_of("requests_list");
  ASSERT_TRUE(list.is_array());
  ASSERT_FALSE(list.empty());
  for (const auto& r : list) {
    const auto id = r["id"].get<std::uint64_t>();
    SCOPED_TRACE(id);
    // The rejected offer for 1150 must not mark it, because the filtered list asks only for
    // pending and accepted offers.
    EXPECT_EQ(r["already_offered"].get<bool>(), id == 1203 || id == 1207);
  }
}

TEST_F(WorkflowCommands, EveryOrderHistoryRowOfTheFixtureOpensAndNoneIsANewJob) {
  // History rows are finished jobs in the fixture, so each must open through request_get yet none
  // may appear among the pending requests.
  const Json history = market.data()["history"];
  ASSERT_FALSE(history.empty());
  std::set<std::uint64_t> history_ids;
  for (const auto& row : history) {
    const auto id = row["id"].get<std::uint64_t>();
    SCOPED_TRACE(id);
    history_ids.insert(id);
    // Each detail must match its history row in the listed fields and in the customer's first
    // name.
    const Json detail = reply_of("request_get", "{\"id\":" + std::to_string(id) + "}");
    ASSERT_TRUE(detail.is_object());
    EXPECT_EQ(detail["id"], row["id"]);
    for (const char* key : {"emergency_type", "emergency_status", "description", "latitude", "longitude"}) {
      EXPECT_EQ(detail[key], row[key]) << key;
    }
    EXPECT_EQ(detail["user"]["first_name"], row["user"]["first_name"]);
  }
  // The pending list must hold none of the history ids.
  for (const auto& r : reply_of("requests_list")) EXPECT_FALSE(history_ids.contains(r["id"].get<std::uint64_t>()));
}

// ---------------------------------------------------------------------------
// offer_create

TEST_F(WorkflowCommands, QuoteCarriesTheGreatCircleDistanceFromTheBase) {
  // Warsaw to Kraków.
  market.add_service_request(Json{{"id", std::uint64_t{1301}},
                                  {"emergency_type", "heatingFuelDelivery"},
                                  {"emergency_status", "PENDING"},
                                  {"latitude", 50.0647},
                                  {"longitude", 19.9450}});
  // The quote reads the request first and computes the distance from the stored base to the
  // request's coordinates.
  Json offer =
      reply_of("offer_create", R"({"form":{"assistance_request_id":1301,"approx_fulfillment_at":"2025-03-20"}})");
  EXPECT_EQ(offer["assistance_request_id"], 1301);
  const auto posts = market.requests_to("POST", "/api/v1/offers");
  ASSERT_EQ(posts.size(), 1u);
  const Json body = Json::parse(posts[0].body);
  // The tolerance leaves room only for floating-point rounding in the great-circle formula.
  EXPECT_NEAR(body["approx_distance"].get<double>(), 251.97657791521866, 1e-9);
  // The stored coordinates are sent unchanged next to the distance.
  EXPECT_EQ(body["provider_latitude"], kWarsawLat);
  EXPECT_EQ(body["provider_longitude"], kWarsawLng);
}

TEST_F(WorkflowCommands, QuoteSendsOnlyTheBaseCoordinatesThatAreSet) {
  struct Case {
    const char* name;
    std::uint64_t request;  // one request per case: the marketplace takes one pending quote each
    std::optional<double> lat, lng;
    std::vector<std::string> keys;  // provider keys expected in the body
  };
  // The distance is sent only when both coordinates are set, while a single coordinate is still
  // sent on its own.
  for (const Case& c :
       {Case{"only latitude", 1201, kWarsawLat, std::nullopt, {"provider_latitude"}},
        Case{"only longitude", 1202, std::nullopt, kWarsawLng, {"provider_longitude"}},
        Case{"no base", 1204, std::nullopt, std::nullopt, {}},
        Case{"both", 1206, kWarsawLat, kWarsawLng, {"approx_distance", "provider_latitude", "provider_longitude"}}}) {
    SCOPED_TRACE(c.name);
    set_base(c.lat, c.lng);
    market.clear_requests();
    Answer a = call("offer_create",
                    R"({"form":{"assistance_request_id":)" + std::to_string(c.request) +
                        R"(,"approx_fulfillment_at":"2025-03-20"}})");
    EXPECT_TRUE(a.ok) << a.json;
    const auto posts = market.requests_to("POST", "/api/v1/offers");
    ASSERT_EQ(posts.size(), 1u);
    std::vector<std::string> keys;
    const Json body = Json::parse(posts[0].body);
    // Keys are collected in the body's iteration order, which for nlohmann::json is sorted, so the
    // expected lists are alphabetical.
    for (const auto& [k, v] : body.items())
      if (k.starts_with("provider_") || k == "approx_distance") keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_F(WorkflowCommands, QuoteForAnUnknownRequestPostsNothing) {
  // The request lookup's 404 becomes the not-found text, and the POST is never made.
  EXPECT_EQ(call("offer_create", R"({"form":{"assistance_request_id":99999,"approx_fulfillment_at":"2025-03-20"}})"),
            (Answer{false, rejection("Nie znaleziono zasobu.")}));
  EXPECT_EQ(market.count("POST", "/api/v1/offers"), 0u);
}

// ---------------------------------------------------------------------------
// Replies and failures

TEST_F(WorkflowCommands, RepliesAreTheMarketplaceRecords) {
  // A delete answers with JSON null, and the following list shows the contact gone.
  EXPECT_EQ(call("delete_driver_contact", R"({"id":501})"), (Answer{true, "null"}));
  Json contacts = reply_of("list_driver_contacts");
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0]["id"], 502);

  // Replies are the marketplace's own records, not values the command rebuilds.
  Json assigned = reply_of("assign_driver", R"({"requestId":1201,"assignedUserId":105})");
  EXPECT_EQ(assigned["id"], 1201);
  EXPECT_EQ(assigned["assigned_user_id"], 105);

  Json slot = reply_of("route_slot_mark_full", R"({"id":301})");
  EXPECT_EQ(slot["status"], "FULL");

  Json cluster = reply_of(
      "cluster_offer_create",
      R"({"form":{"cluster_id":71,"unit_price_gross":1.2,"drop_fee_gross":30,"approx_fulfillment_at":"2025-03-21"}})");
  EXPECT_EQ(cluster["cluster_id"], 71);
  EXPECT_EQ(cluster["created"], 2);

  Json prefs = reply_of("payment_preferences_set", R"({"acceptKlarna":true})");
  EXPECT_EQ(prefs["accept_klarna"], true);
  EXPECT_EQ(prefs["effective_klarna"], true);

  // A status that matches nothing gives an empty array rather than a failure.
  EXPECT_EQ(reply_of("route_slots_mine", R"({"status":"NONE"})"), Json::array());
}

struct FailureCase {
  const char* name;
  const char* command;
  const char* args;
  const char* method;  // the scripted call
  const char* path;
  fake::Reply reply;
  std::string text;  // what the page is told
};

TEST_F(WorkflowCommands, FailuresReachThePageAsUserTexts) {
  using fake::Reply;
  // The mapping these cases pin down: 404 gives a fixed text; 400, 403 and 409 pass on the
  // marketplace's error or message text; 5xx gives the server-error prefix followed by the error
  // or raw body; 401 gives the expired-session text; an empty success body gives the parser's own
  // words; and a server text over 1000 characters is cut to 1000 and followed by an ellipsis, so
  // even a 30 MiB body (30 << 20 bytes) stays short.
  const std::vector<FailureCase> cases = {
      {"not found",
       "route_slot_cancel",
       R"({"id":301})",
       "PATCH",
       "/api/v1/route-slots/301",
       Reply::json(404, R"({"error":"x"})"),
       "Nie znaleziono zasobu."},
      {"forbidden keeps the marketplace's words",
       "list_employees",
       "{}",
       "GET",
       "/api/v1/provider/employees",
       Reply::json(403, R"({"error":"Tylko właściciel firmy."})"),
       "Tylko właściciel firmy."},
      {"validation with \"error\"",
       "payment_preferences_set",
       R"({"acceptOnline":true})",
       "PATCH",
       "/api/v1/provider/payment-preferences",
       Reply::json(400, R"({"error":"Najpierw połącz konto Stripe."})"),
       "Najpierw połącz konto Stripe."},
      {"other status with \"message\"",
       "create_driver_contact",
       R"({"name":"A","email":"a@example.com"})",
       "POST",
       "/api/v1/provider/driver-contacts",
       Reply::json(409, R"({"message":"Kontakt już istnieje."})"),
       "Kontakt już istnieje."},
      {"server error",
       "cluster_get",
       R"({"id":71})",
       "GET",
       "/api/v1/delivery-clusters/71",
       Reply::text(502, "Bad Gateway"),
       "Błąd serwera: Bad Gateway"},
      {"expired session",
       "request_get",
       R"({"id":1201})",
       "GET",
       "/api/v1/service-requests/1201",
       Reply::json(401, R"({"error":"unauthorized"})"),
       "Sesja wygasła. Zaloguj się ponownie."},
      {"delete answered with an empty body",
       "delete_driver_contact",
       R"({"id":501})",
       "DELETE",
       "/api/v1/provider/driver-contacts/501",
       Reply::text(200, ""),
       "EOF while parsing a value at line 1 column 0"},
      {"contact list with an element lacking its e-mail",
       "list_driver_contacts",
       "{}",
       "GET",
       "/api/v1/provider/driver-contacts",
       Reply::json(200, R"([{"id":1,"name":"A","email":"a@x"},{"id":2,"name":"B"}])"),
       "missing field `email` at line 1 column 54"},
      {"cluster quote answered with nothing",
       "cluster_offer_create",
       R"({"form":{"cluster_id":71,"unit_price_gross":1,"drop_fee_gross":2,"approx_fulfillment_at":"d"}})",
       "POST",
       "/api/v1/delivery-clusters/71/offers",
       Reply::text(201, ""),
       "EOF while parsing a value at line 1 column 0"},
      {"contact list refused with 30 MiB of error text",
       "list_driver_contacts",
       "{}",
       "GET",
       "/api/v1/provider/driver-contacts",
       Reply::json(500, "{\"error\":\"" + std::string(30 << 20, 'e') + "\"}"),
       "Błąd serwera: " + std::string(1000, 'e') + "…"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    market.clear_scripts();
    // Only the scripted call is overridden; any other request the command makes gets the
    // marketplace's normal answer.
    market.script(c.method, c.path, {c.reply});
    EXPECT_EQ(call(c.command, c.args), (Answer{false, rejection(c.text)}));
  }
}

TEST_F(WorkflowCommands, ListsMustBeArrays) {
  market.script("GET", "/api/v1/provider/employees", {fake::Reply::json(200, R"({"id":1})")});
  Answer a = call("list_employees");
  EXPECT_FALSE(a.ok);
  // The reply is checked only by its prefix, since the reader's wording continues after it.
  EXPECT_TRUE(Json::parse(a.json).get<std::string>().starts_with("invalid type: map, expected a sequence")) << a.json;
  market.script("GET", "/api/v1/provider/employees", {fake::Reply::json(200, "[]")});
  // An empty array is a valid list and comes back as "[]".
  EXPECT_EQ(call("list_employees"), (Answer{true, "[]"}));
}

TEST_F(WorkflowCommands, AssignmentRefusedSendsNoReadBack) {
  market.script(
      "POST", "/api/v1/service-requests/1201/assign", {fake::Reply::json(403, R"({"error":"Pracownik nieaktywny."})")});
  EXPECT_EQ(call("assign_driver", R"({"requestId":1201,"assignedUserId":103})"),
            (Answer{false, rejection("Pracownik nieaktywny.")}));
  // A refused assignment stops before the read-back GET.
  EXPECT_EQ(market.count("GET", "/api/v1/service-requests/1201"), 0u);
}

TEST_F(WorkflowCommands, AssignmentAnsweredWithoutJsonFailsBeforeTheReadBack) {
  market.script("POST", "/api/v1/service-requests/1201/assign", {fake::Reply::text(200, "")});
  // The unparseable success body fails the command before the read-back is sent.
  Answer a = call("assign_driver", R"({"requestId":1201})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(market.count("GET", "/api/v1/service-requests/1201"), 0u);
}

TEST_F(WorkflowCommands, SignedOutCommandsSendNothing) {
  sign_out();
  // Every command, even the list that has a base set, checks for a session before sending
  // anything.
  for (const auto& [command, args] :
       std::vector<std::pair<const char*, const char*>>{{"request_get", R"({"id":1})"},
                                                        {"list_employees", "{}"},
                                                        {"route_slot_cancel", R"({"id":301})"},
                                                        {"payment_preferences_set", "{}"},
                                                        {"requests_list", "{}"}}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, args), (Answer{false, rejection("Sesja wygasła. Zaloguj się ponownie.")}));
  }
  EXPECT_EQ(market.request_count(), 0u);
}

TEST_F(WorkflowCommands, TransportFailureIsTheNetworkText) {
  market.script("GET", "/api/v1/provider/payment-preferences", {cut_short()});
  Answer a = call("payment_preferences_get");
  EXPECT_FALSE(a.ok);
  // A cut-short reply becomes the no-connection prefix followed by the transport error.
  EXPECT_TRUE(Json::parse(a.json).get<std::string>().starts_with("Brak połączenia: ")) << a.json;
}

TEST_F(WorkflowCommands, InvalidUtf8FromTheMarketplaceReachesThePageReplaced) {
  market.script(
      "POST", "/api/v1/delivery-clusters/71/offers", {fake::Reply::json(201, std::string("{\"note\":\"z\xff\xfe\"}"))});
  Answer a = call("cluster_offer_create",
                  R"({"form":{"cluster_id":71,"unit_price_gross":1,"drop_fee_gross":2,"approx_fulfillment_at":"d"}})");
  ASSERT_TRUE(a.ok) << a.json;
  // Each invalid byte becomes U+FFFD, encoded as EF BF BD, and the rest of the text passes through
  // unchanged.
  EXPECT_EQ(a.json, "{\"note\":\"z\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

// ---------------------------------------------------------------------------
// Arguments the bridge refuses before a body runs

TEST_F(WorkflowCommands, MalformedFormsAreRejectedWithTheReadersWords) {
  struct Case {
    const char* command;
    const char* args;
    const char* text;
  };
  // Each argument is read before any command body runs: absent fields, wrong array lengths,
  // negative values for unsigned ids, a fractional stop count, 2147483648 (one past the largest
  // i32) and wrong JSON types are all refused in the reader's words, prefixed with the argument
  // and command names.
  const Case cases[] = {
      {"offer_create",
       R"({"form":{"assistance_request_id":1201}})",
       "invalid args `form` for command `offer_create`: missing field `approx_fulfillment_at`"},
      {"offer_create",
       R"({"form":{}})",
       "invalid args `form` for command `offer_create`: missing field `assistance_request_id`"},
      {"cluster_offer_create",
       R"({"form":[71,12,30,"2025-03-21"]})",
       "invalid args `form` for command `cluster_offer_create`: invalid length 4, expected struct ClusterOfferForm "
       "with 5 elements"},
      {"cluster_offer_create",
       R"({"form":{"cluster_id":-3,"unit_price_gross":1,"drop_fee_gross":1,"approx_fulfillment_at":"d"}})",
       "invalid args `form` for command `cluster_offer_create`: invalid value: integer `-3`, expected u64"},
      {"route_slot_create",
       R"({"form":["Warszawa",52.2,21,"Radom",51.4,21.15,"2025-03-20","PROPANE","BULK",500,"l",3,null]})",
       "invalid args `form` for command `route_slot_create`: invalid length 13, expected struct CreateRouteSlotForm "
       "with 14 elements"},
      {"route_slot_create",
       R"({"form":["Warszawa",52.2,21,"Radom",51.4,21.15,"2025-03-20","PROPANE","BULK",500,"l",3,null,null,1]})",
       "invalid args `form` for command `route_slot_create`: invalid length 15, expected fewer elements in array"},
      {"route_slot_create",
       R"({"form":["Warszawa",52.2,21,"Radom",51.4,21.15,"2025-03-20","PROPANE","BULK",500,"l",2.5,null,null]})",
       "invalid args `form` for command `route_slot_create`: invalid type: floating point `2.5`, expected i32"},
      {"route_slot_create",
       R"({"form":["Warszawa",52.2,21,"Radom",51.4,21.15,"2025-03-20","PROPANE","BULK",500,"l",2147483648,null,null]})",
       "invalid args `form` for command `route_slot_create`: invalid value: integer `2147483648`, expected i32"},
      {"request_get",
       R"({"id":-1})",
       "invalid args `id` for command `request_get`: invalid value: integer `-1`, expected u64"},
      {"assign_driver",
       R"({"assignedUserId":3})",
       "invalid args `requestId` for command `assign_driver`: command assign_driver missing required key requestId"},
      {"create_driver_contact",
       R"({"name":null,"email":"a@b"})",
       "invalid args `name` for command `create_driver_contact`: invalid type: null, expected a string"},
      {"payment_preferences_set",
       R"({"acceptCash":"yes"})",
       "invalid args `acceptCash` for command `payment_preferences_set`: invalid type: string \"yes\", expected a "
       "boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(c.command, c.args), (Answer{false, rejection(c.text)}));
  }
  // None of the refused calls reached the marketplace.
  EXPECT_EQ(market.request_count(), 0u);
}

// ---------------------------------------------------------------------------
// provider_profile

TEST_F(WorkflowCommands, ProfileFromTheFixtureInItsKeyOrder) {
  Answer a = call("provider_profile");
  ASSERT_TRUE(a.ok) << a.json;
  // The reply follows a fixed key order, so it is compared as exact bytes.
  EXPECT_EQ(a.json,
            R"({"provider_role":"owner","propane_delivery":true,"solid_fuels_delivery":true,)"
            R"("lpg_autogas_delivery":true,"cylinder_delivery":true,"heat_pump_service":true,)"
            R"("heat_pump_installation":false,"boiler_service":true,"boiler_installation":true,)"
            R"("heating_system_service":true,"ac_service":false,"ac_installation":false,"pv_service":false,)"
            R"("pv_installation":false,"heat_pump_brands":"Viessmann, Daikin, Panasonic",)"
            R"("solid_fuel_types":"pellet, ekogroszek","ac_brands":null,"pv_inverter_brands":null,)"
            R"("has_fgas_certificate":true,"fgas_certificate_number":"FGAZ-P/14/0123/25","has_sep_certificate":true,)"
            R"("sep_certificate_number":null})");
}

// The profile when nothing can be read: every flag false and every text null.
const char* const kEmptyProfile =
    R"({"provider_role":null,"propane_delivery":false,"solid_fuels_delivery":false,"lpg_autogas_delivery":false,)"
    R"("cylinder_delivery":false,"heat_pump_service":false,"heat_pump_installation":false,"boiler_service":false,)"
    R"("boiler_installation":false,"heating_system_service":false,"ac_service":false,"ac_installation":false,)"
    R"("pv_service":false,"pv_installation":false,"heat_pump_brands":null,"solid_fuel_types":null,"ac_brands":null,)"
    R"("pv_inverter_brands":null,"has_fgas_certificate":false,"fgas_certificate_number":null,)"
    R"("has_sep_certificate":false,"sep_certificate_number":null})";

TEST_F(WorkflowCommands, ProfileNeverFails) {
  sign_out();
  // Signed out, and later with both reads failing, the command still succeeds and gives the empty
  // profile.
  EXPECT_EQ(call("provider_profile"), (Answer{true, kEmptyProfile}));
  sign_in();
  market.script("GET", "/api/v1/me", {fake::Reply::json(500, "{}")});
  market.script("GET", "/api/v1/provider/specializations", {fake::Reply::text(200, "nie JSON")});
  EXPECT_EQ(call("provider_profile"), (Answer{true, kEmptyProfile}));
}

TEST_F(WorkflowCommands, ProfileTextsAreTrimmedOrKeptAsTheRecordSays) {
  struct Case {
    const char* name;
    Json role;      // provider_role in the user record (null: key absent)
    Json services;  // merged into the services profile
    Json expected;  // merged into the expected reply
  };
  // An empty role becomes null while a single space stays a role; brand lists are trimmed of
  // Unicode spaces too, and whitespace-only brands become null; certificate numbers are kept
  // exactly as given.
  const Case cases[] = {
      {"empty role is none", "", Json::object(), {{"provider_role", nullptr}}},
      {"one blank is a role", " ", Json::object(), {{"provider_role", " "}}},
      {"absent role", nullptr, Json::object(), {{"provider_role", nullptr}}},
      {"brands trimmed",
       "owner",
       {{"heat_pump_brands", "  Daikin, LG \n"}, {"ac_brands", " \t "}, {"pv_inverter_brands", "\u3000Fronius\u00a0"}},
       {{"heat_pump_brands", "Daikin, LG"}, {"ac_brands", nullptr}, {"pv_inverter_brands", "Fronius"}}},
      {"certificate numbers untrimmed",
       "owner",
       {{"fgas_certificate_number", " F-1 "}},
       {{"fgas_certificate_number", " F-1 "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json me = market.data()["accounts"][0]["me"];
    // A null role in the case means the key is deleted from the record, not set to null.
    if (c.role.is_null()) me.erase("provider_role");
    else me["provider_role"] = c.role;
    // The case's values are merged over the fixture's services profile, so everything else keeps
    // its fixture value.
    Json services = market.data()["specializations"];
    services.update(c.services);
    market.clear_scripts();
    market.script("GET", "/api/v1/me", {fake::Reply::json(200, me)});
    market.script("GET", "/api/v1/provider/specializations", {fake::Reply::json(200, services)});
    Json reply = reply_of("provider_profile");
    // Only the keys the case lists are checked.
    for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(reply[k], v) << k;
  }
}

TEST_F(WorkflowCommands, ProfileWithOnlyTheServicesPart) {
  // With the user record cut short, the role is null while the services part still fills the
  // profile.
  market.script("GET", "/api/v1/me", {cut_short()});
  Json reply = reply_of("provider_profile");
  EXPECT_TRUE(reply["provider_role"].is_null());
  EXPECT_EQ(reply["boiler_service"], true);
  EXPECT_EQ(reply["heat_pump_brands"], "Viessmann, Daikin, Panasonic");
}

}  // namespace
