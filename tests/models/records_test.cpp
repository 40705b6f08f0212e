// Reading and page writing of the marketplace records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "api/models/models.h"

namespace m = api::models;

namespace {

// "ok" or the error text the page would see.
template <class T>
std::string outcome(const Result<T>& r) {
  return r.ok() ? "ok" : r.error().message();
}

// One table row: a label for SCOPED_TRACE, a deferred read, and the outcome string it must
// produce.
struct Case {
  const char* name;
  // A type-erased closure lets rows for different record types share one table; nothing is parsed
  // until run_table calls it.
  std::function<std::string()> run;
  const char* expected;
};

// Rows run in order. A failing row is tagged with its label and the rest still run, because
// EXPECT_EQ does not stop the test.
void run_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.expected);
  }
}

// The text is captured by value, so the closure owns its copy after the temporary argument is
// gone.
template <class T>
std::function<std::string()> reads(std::string text) {
  return [text] { return outcome(m::read_text<T>(text)); };
}
// Reads the text as a JSON array of T; per the tables, one bad element fails the whole list.
template <class T>
std::function<std::string()> reads_list(std::string text) {
  return [text] { return outcome(m::read_text<std::vector<T>>(text)); };
}

// In object form, unknown keys of any shape are skipped and a repeated known key fails. A missing
// required key is reported at the end of the object, column 9 for {"id": 7}. In array form, values
// fill fields in declaration order. An array shorter than the required prefix reports the record's
// full field count, and a longer one fails as trailing characters.
TEST(AccountRecords, EdgeCases) {
  // Integer fields take only integer literals in range: -7 and 7.0 fail, and 2^64 is read as the
  // double 18446744073709552000.0 and rejected as a floating point.
  run_table({
      {"me minimal", reads<m::MeUser>(R"({"id": 7, "type": "provider"})"), "ok"},
      {"me without type", reads<m::MeUser>(R"({"id": 7})"), "missing field `type` at line 1 column 9"},
      {"me negative id",
       reads<m::MeUser>(R"({"id": -7, "type": "provider"})"),
       "invalid value: integer `-7`, expected u64 at line 1 column 9"},
      {"me fractional id",
       reads<m::MeUser>(R"({"id": 7.0, "type": "provider"})"),
       "invalid type: floating point `7.0`, expected u64 at line 1 column 10"},
      {"me id beyond u64",
       reads<m::MeUser>(R"({"id": 18446744073709551616, "type": "p"})"),
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 27"},
      {"me null type",
       reads<m::MeUser>(R"({"id": 7, "type": null})"),
       "invalid type: null, expected a string at line 1 column 22"},
      {"me extra keys", reads<m::MeUser>(R"({"x": {"y": [1, 2]}, "id": 7, "type": "p", "z": null})"), "ok"},
      {"me twice",
       reads<m::MeUser>(R"({"id": 7, "type": "p", "type": "q"})"),
       "duplicate field `type` at line 1 column 29"},
      {"me array", reads<m::MeUser>(R"([7, null, null, null, "provider"])"), "ok"},
      {"me array short",
       reads<m::MeUser>(R"([7, null, null, null])"),
       "invalid length 4, expected struct MeUser with 10 elements at line 1 column 21"},
      {"me array long",
       reads<m::MeUser>(R"([7,null,null,null,"p",null,null,null,null,null,1])"),
       "trailing characters at line 1 column 48"},
      {"me string",
       reads<m::MeUser>(R"("me")"),
       "invalid type: string \"me\", expected struct MeUser at line 1 column 4"},
      {"me trailing", reads<m::MeUser>("{\"id\":1,\"type\":\"p\"}\n{}"), "trailing characters at line 2 column 1"},
      {"specialization empty", reads<m::ProviderSpecialization>("{}"), "ok"},
      {"specialization null brands",
       reads<m::ProviderSpecialization>(R"({"heat_pump_brands": null})"),
       "invalid type: null, expected a string at line 1 column 25"},
      {"specialization numeric flag",
       reads<m::ProviderSpecialization>(R"({"pv_service": 1})"),
       "invalid type: integer `1`, expected a boolean at line 1 column 16"},
      {"specialization null cert", reads<m::ProviderSpecialization>(R"({"fgas_certificate_number": null})"), "ok"},
      {"specialization empty array", reads<m::ProviderSpecialization>("[]"), "ok"},
      {"online", reads<m::ProviderOnlineStatus>(R"({"is_online": true})"), "ok"},
      {"online missing",
       reads<m::ProviderOnlineStatus>(R"({"follow_schedule": false})"),
       "missing field `is_online` at line 1 column 26"},
      {"online array", reads<m::ProviderOnlineStatus>("[true]"), "ok"},
      {"online array empty",
       reads<m::ProviderOnlineStatus>("[]"),
       "invalid length 0, expected struct ProviderOnlineStatus with 2 elements at line 1 column 2"},
      {"firebase", reads<m::FirebaseConfig>(R"({"apiKey": "k"})"), "ok"},
      {"firebase missing",
       reads<m::FirebaseConfig>(R"({"authDomain": "a"})"),
       "missing field `apiKey` at line 1 column 19"},
      {"firebase snake key",
       reads<m::FirebaseConfig>(R"({"api_key": "k"})"),
       "missing field `apiKey` at line 1 column 16"},
      {"firebase array",
       reads<m::FirebaseConfig>(R"(["k",null,null,null,null,null])"),
       "invalid length 6, expected struct FirebaseConfig with 7 elements at line 1 column 30"},
  });
}

// Absent and null optional members both end up empty, and the integer 30 is accepted for an
// optional double.
TEST(AccountRecords, Values) {
  auto me = m::read_text<m::MeUser>(R"({"id":7,"type":"provider","service_radius_km":30,"parent_provider_id":3})");
  ASSERT_TRUE(me.ok());
  EXPECT_EQ(me->service_radius_km, std::optional<double>(30.0));
  EXPECT_EQ(me->parent_provider_id, std::optional<std::uint64_t>(3));
  EXPECT_FALSE(me->email.has_value());
  auto me_null = m::read_text<m::MeUser>(R"({"id":7,"type":"provider","service_radius_km":null})");
  ASSERT_TRUE(me_null.ok());
  EXPECT_FALSE(me_null->service_radius_km.has_value());

  auto special = m::read_text<m::ProviderSpecialization>("{}");
  ASSERT_TRUE(special.ok());
  // Reading "{}" equals a value-initialized record, so every field of ProviderSpecialization has a
  // default.
  EXPECT_EQ(special.value(), m::ProviderSpecialization{});

  // Keys match their exact camelCase names; the "api_key" row above shows that a snake_case
  // spelling does not count as apiKey.
  auto fb = m::read_text<m::FirebaseConfig>(R"({"apiKey":"key-1","projectId":"p"})");
  ASSERT_TRUE(fb.ok());
  EXPECT_EQ(fb->apiKey, "key-1");
  EXPECT_EQ(fb->projectId, std::optional<std::string>("p"));
  EXPECT_FALSE(fb->vapidKey.has_value());
}

TEST(RequestRecords, EdgeCases) {
  // The array form of ServiceRequestShort must give the first ten of its 16 values, with id at
  // index 0 and latitude and longitude at 5 and 6. Nine values fail on length and seventeen fail
  // as trailing characters.
  const std::string ten = R"([1,null,null,null,null,52,21,null,null,null])";
  const std::string nine = R"([1,null,null,null,null,52,21,null,null])";
  const std::string seventeen = R"([1,null,null,null,null,52,21,null,null,null,[],false,false,null,null,null,0])";
  using SRS = m::ServiceRequestShort;
  using SRD = m::ServiceRequestDetails;
  // A bad element's position is counted in the whole reply, so the second element's missing
  // latitude is at column 62. user must be a UserShort in the short record but is kept as raw JSON
  // in the details record, so "x" reads only there. Trailing white space after the value is
  // allowed; a second value is not.
  run_table({
      {"list minimal", reads_list<SRS>(R"([{"id":1,"latitude":52,"longitude":21}])"), "ok"},
      {"list no latitude",
       reads_list<SRS>(R"([{"id":1,"latitude":52,"longitude":21},{"id":2,"longitude":21}])"),
       "missing field `latitude` at line 1 column 62"},
      {"detail no latitude", reads<SRD>(R"({"id":1,"longitude":21})"), "missing field `latitude` at line 1 column 23"},
      {"id 12.0",
       reads_list<SRS>(R"([{"id":12.0,"latitude":52,"longitude":21}])"),
       "invalid type: floating point `12.0`, expected u64 at line 1 column 11"},
      {"id -1",
       reads_list<SRS>(R"([{"id":-1,"latitude":52,"longitude":21}])"),
       "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {"images null",
       reads_list<SRS>(R"([{"id":1,"latitude":52,"longitude":21,"images":null}])"),
       "invalid type: null, expected a sequence at line 1 column 51"},
      {"referred null",
       reads_list<SRS>(R"([{"id":1,"latitude":52,"longitude":21,"is_referred_client":null}])"),
       "invalid type: null, expected a boolean at line 1 column 63"},
      {"link active null",
       reads<SRD>(R"({"id":1,"latitude":52,"longitude":21,"fulfillment_link_active":null})"),
       "invalid type: null, expected a boolean at line 1 column 67"},
      {"user string in list",
       reads_list<SRS>(R"([{"id":1,"latitude":52,"longitude":21,"user":"x"}])"),
       "invalid type: string \"x\", expected struct UserShort at line 1 column 48"},
      {"user string in detail", reads<SRD>(R"({"id":1,"latitude":52,"longitude":21,"user":"x"})"), "ok"},
      {"unknown nested keys",
       reads_list<SRS>(R"([{"x":{"a":[1,{"b":[]}]},"id":1,"latitude":52,"y":[[]],"longitude":21}])"),
       "ok"},
      {"repeated key",
       reads_list<SRS>(R"([{"id":1,"latitude":52,"longitude":21,"latitude":52}])"),
       "duplicate field `latitude` at line 1 column 48"},
      {"array of 10", reads_list<SRS>("[" + ten + "]"), "ok"},
      {"array of 9",
       reads_list<SRS>("[" + nine + "]"),
       "invalid length 9, expected struct ServiceRequestShort with 16 elements at line 1 column 40"},
      {"array of 17", reads_list<SRS>("[" + seventeen + "]"), "trailing characters at line 1 column 76"},
      {"detail array of 9",
       reads<SRD>(R"([1,null,null,null,52,21,null,null,[]])"),
       "invalid length 9, expected struct ServiceRequestDetails with 22 elements at line 1 column 37"},
      {"empty list", reads_list<SRS>("[]"), "ok"},
      {"two values", reads_list<SRS>("[] []"), "trailing characters at line 1 column 4"},
      {"trailing white space", reads_list<SRS>("[] \r\n\t "), "ok"},
      {"list is object", reads_list<SRS>("{}"), "invalid type: map, expected a sequence at line 1 column 0"},
      {"employees", reads_list<m::UserShort>(R"([{},[],[5,"e"]])"), "ok"},
      {"employee null",
       reads_list<m::UserShort>("[null]"),
       "invalid type: null, expected struct UserShort at line 1 column 5"},
      {"cluster stop null flag",
       reads<SRD>(R"({"id":1,"latitude":1,"longitude":2,"cluster":{"id":3,"stops":[{"needs_hds_unloading":null}]}})"),
       "invalid type: null, expected a boolean at line 1 column 89"},
  });
}

TEST(RequestRecords, MinimalItemWrittenWithEveryKey) {
  // Latitude is an integer literal read into a double, and longitude 21.5 keeps its fraction.
  auto list = m::read_text<std::vector<m::ServiceRequestShort>>(R"([{"id":1,"latitude":52,"longitude":21.5}])");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  const auto& item = list->front();
  EXPECT_TRUE(item.images.empty());
  EXPECT_FALSE(item.is_referred_client);
  EXPECT_FALSE(item.already_offered);
  // Writing emits every field in declaration order, null for empty optionals and defaults for the
  // rest. Doubles are always written with a fraction, so latitude 52 comes out as 52.0.
  EXPECT_EQ(json::write(list.value()),
            R"([{"id":1,"created_at":null,"status":null,"type":null,"distance":null,"latitude":52.0,)"
            R"("longitude":21.5,"user":null,"description":null,"details":null,"images":[],)"
            R"("is_referred_client":false,"already_offered":false,"cluster":null,"route_slot_id":null,)"
            R"("route_slot":null}])");
  // An empty list writes as "[]".
  EXPECT_EQ(json::write(std::vector<m::ServiceRequestShort>{}), "[]");
}

TEST(RequestRecords, RawMembersAndNestedRecords) {
  auto d = m::read_text<m::ServiceRequestDetails>(
      R"({"id":9,"latitude":52,"longitude":21,"details":{"b":1,"a":2,"b":3,"c":{"z":1.0,"y":-5}},)"
      R"("images":["x",{"u":"\u00e9"}],"user":[true,null],"assigned_user":[],)"
      R"("assigned_driver":{"kind":"email","link_active":true},"route_slot":[4],)"
      R"("cluster":[7]})");
  // On failure the reader's message is streamed into the assertion output.
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(
      json::write(*d),
      R"({"id":9,"emergency_type":null,"emergency_status":null,"description":null,"latitude":52.0,)"
      R"("longitude":21.0,"created_at":null,"details":{"a":2,"b":3,"c":{"y":-5,"z":1.0}},)"
      R"("images":["x",{"u":"é"}],"user":[true,null],"heating_installation":null,"assigned_user_id":null,)"
      R"("assigned_user":{"id":null,"email":null,"first_name":null,"last_name":null,"phone_number":null,"type":null},)"
      R"("assigned_driver":{"kind":"email","label":null,"email":null,"user_id":null,"contact_id":null,"link_active":true},)"
      R"("provider_id":null,"fulfillment_driver_email":null,"fulfillment_driver_name":null,)"
      R"("fulfillment_token_sent_at":null,"fulfillment_link_active":false,)"
      R"("cluster":{"id":7,"status":null,"commodity":null,"packaging":null,"stop_count":null,)"
      R"("total_quantity":null,"quantity_unit":null,"locality":null,"share_url":null,"stops":[]},)"
      R"("route_slot_id":null,"route_slot":{"id":4,"origin_label":null,"dest_label":null,)"
      R"("travel_date":null,"commodity":null,"packaging":null,"status":null}})");
}

TEST(RequestRecords, NestingCountsFromTheReply) {
  // Builds n opening brackets then n closing ones, an array nested n deep.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // list (1) + item (2) + details levels
  std::string ok = R"([{"id":1,"latitude":1,"longitude":1,"details":)" + nested(125) + "}]";
  EXPECT_TRUE(m::read_text<std::vector<m::ServiceRequestShort>>(ok).ok());
  // The prefix before the brackets spans 46 columns, so the 126th opening bracket sits at column
  // 172, where the limit trips; with 125 brackets the reply still reads.
  std::string deep = R"([{"id":1,"latitude":1,"longitude":1,"details":)" + nested(126) + "}]";
  auto r = m::read_text<std::vector<m::ServiceRequestShort>>(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 172");
  // A skipped key may nest without limit.
  std::string skipped = R"([{"id":1,"latitude":1,"longitude":1,"other":)" + nested(5000) + "}]";
  EXPECT_TRUE(m::read_text<std::vector<m::ServiceRequestShort>>(skipped).ok());
}

TEST(OfferRecords, EdgeCases) {
  using O = m::OfferItem;
  // The list reader is strict: one element with a text id fails the whole reply, unlike the
  // lenient reader below. RevokeFulfillmentLinkResult reads from both {} and [] because all its
  // fields have defaults, but a bare number fails.
  run_table({
      {"offer minimal", reads<O>(R"({"id":1,"assistance_request_id":5})"), "ok"},
      {"offer array of 5",
       reads<O>("[2,8,null,null,null]"),
       "invalid length 5, expected struct OfferItem with 6 elements at line 1 column 20"},
      {"offer array of 7", reads<O>("[2,8,null,null,null,null,1]"), "trailing characters at line 1 column 26"},
      {"offers strict text id",
       reads_list<O>(R"([{"id":1,"assistance_request_id":5},{"id":"x","assistance_request_id":6}])"),
       "invalid type: string \"x\", expected u64 at line 1 column 45"},
      {"link without url",
       reads<m::FulfillmentLinkResult>(R"({"email":"a@b"})"),
       "missing field `url` at line 1 column 15"},
      {"link sent null",
       reads<m::FulfillmentLinkResult>(R"({"email":"a@b","url":"u","sent":null})"),
       "invalid type: null, expected a boolean at line 1 column 36"},
      {"link array of 1",
       reads<m::FulfillmentLinkResult>(R"(["a@b"])"),
       "invalid length 1, expected struct FulfillmentLinkResult with 5 elements at line 1 column 7"},
      {"revoke empty", reads<m::RevokeFulfillmentLinkResult>("{}"), "ok"},
      {"revoke empty array", reads<m::RevokeFulfillmentLinkResult>("[]"), "ok"},
      {"revoke number",
       reads<m::RevokeFulfillmentLinkResult>("1"),
       "invalid type: integer `1`, expected struct RevokeFulfillmentLinkResult at line 1 column 1"},
  });
}

// read_offer_list_lenient keeps, in order, only the elements that read as OfferItem and drops the
// rest. Any reply that does not parse as a JSON array gives an empty list rather than an error.
TEST(OfferRecords, LenientListKeepsReadableElements) {
  struct L {
    const char* name;  // the reply text
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  };
  // In the first row only the object with id 1 and the six-value array survive; the text id, 7,
  // null are dropped. In the fifth row the five-value array is too short and {"id":1} lacks
  // assistance_request_id, so nothing survives.
  const std::vector<L> cases = {
      {R"([{"id":1,"assistance_request_id":5},{"id":"x","assistance_request_id":6},7,null,[2,8,null,null,null,null]])",
       {{1, 5}, {2, 8}}},
      {R"({"items":[{"id":1,"assistance_request_id":5}]})", {}},
      {"42", {}},
      {"not json", {}},
      {R"([1,"a",[2,8,null,null,null],{"id":1}])", {}},
      {R"([{"id":3,"assistance_request_id":4,"id":5}])", {{5, 4}}},  // untyped parse: last repeat wins
      {R"([{"id":3,"assistance_request_id":4,"status":"pending","travel_cost_gross":12}])", {{3, 4}}},
      {"\xEF\xBB\xBF[[2,8,null,null,null,null]]", {}},
      {"[]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply text doubles as the trace label.
    auto got = m::read_offer_list_lenient(c.name);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ids;
    // Only the two ids are compared, as pairs in the order the reader returned them.
    for (const auto& o : got) ids.emplace_back(o.id, o.assistance_request_id);
    EXPECT_EQ(ids, c.expected);
  }
  // An element is read again from its parsed value, without positions.
  auto v = json::read<m::OfferItem>(json::dump(nlohmann::json::parse(R"({"id":1,"assistance_request_id":12.0})")),
                                    {.positions = false});
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().describe(), "invalid type: floating point `12.0`, expected u64");
}

TEST(OfferRecords, Writers) {
  auto o = m::read_text<m::OfferItem>(R"({"id":1,"assistance_request_id":5})");
  ASSERT_TRUE(o.ok());
  // Fields are written in declaration order whatever the input order, so email comes before url.
  // sent and the two revoke flags default to false.
  EXPECT_EQ(json::write(*o),
            R"({"id":1,"assistance_request_id":5,"status":null,"travel_cost_gross":null,)"
            R"("assistance_cost_gross":null,"description":null})");
  auto link = m::read_text<m::FulfillmentLinkResult>(R"({"url":"https://x/y","email":"d@x.pl"})");
  ASSERT_TRUE(link.ok());
  EXPECT_FALSE(link->sent);
  EXPECT_EQ(json::write(*link),
            R"({"email":"d@x.pl","url":"https://x/y","sent":false,"sent_at":null,"assigned_driver":null})");
  auto revoke = m::read_text<m::RevokeFulfillmentLinkResult>("{}");
  ASSERT_TRUE(revoke.ok());
  EXPECT_EQ(json::write(*revoke), R"({"ok":false,"revoked":false,"assigned_driver":null})");
}

TEST(RouteRecords, EdgeCases) {
  using C = m::DeliveryClusterSummary;
  using S = m::RouteSlot;
  // Counts are i32: 3.0 and 2.5 fail as floats and 3000000000 is out of range. A stop reads from
  // {} or [] because its fields all have defaults, but a null flag fails. An 11-value cluster
  // array and an 18-value slot array fail as trailing characters.
  run_table({
      {"cluster minimal", reads<C>(R"({"id": 7})"), "ok"},
      {"cluster without id", reads<C>(R"({"status":"open"})"), "missing field `id` at line 1 column 17"},
      {"slot without id", reads<S>(R"({"status":"open"})"), "missing field `id` at line 1 column 17"},
      {"stop {} and []", reads<C>(R"({"id":1,"stops":[{},[]]})"), "ok"},
      {"stop null flag",
       reads<C>(R"({"id":1,"stops":[{"needs_hds_unloading":null}]})"),
       "invalid type: null, expected a boolean at line 1 column 44"},
      {"stop_count 3.0",
       reads<C>(R"({"id":1,"stop_count":3.0})"),
       "invalid type: floating point `3.0`, expected i32 at line 1 column 24"},
      {"stop_count too big",
       reads<C>(R"({"id":1,"stop_count":3000000000})"),
       "invalid value: integer `3000000000`, expected i32 at line 1 column 31"},
      {"stops null",
       reads<C>(R"({"id":1,"stops":null})"),
       "invalid type: null, expected a sequence at line 1 column 20"},
      {"free_stops 2.5",
       reads<S>(R"({"id":1,"free_stops":2.5})"),
       "invalid type: floating point `2.5`, expected i32 at line 1 column 24"},
      {"cluster [7]", reads<C>("[7]"), "ok"},
      {"cluster []",
       reads<C>("[]"),
       "invalid length 0, expected struct DeliveryClusterSummary with 10 elements at line 1 column 2"},
      {"cluster 11 values",
       reads<C>("[7,null,null,null,null,null,null,null,null,[],1]"),
       "trailing characters at line 1 column 47"},
      {"status twice",
       reads<C>(R"({"id":1,"status":"a","status":"b"})"),
       "duplicate field `status` at line 1 column 29"},
      {"unknown nested", reads<S>(R"({"id":1,"x":{"y":[{"z":[]}]}})"), "ok"},
      {"slot list empty", reads_list<S>("[]"), "ok"},
      {"slot array too long",
       reads<S>("[1,null,\"\",0,0,\"\",0,0,\"\",null,\"\",\"\",0,\"\",0,null,\"\",5]"),
       "trailing characters at line 1 column 52"},
  });
}

TEST(RouteRecords, ValuesAndWriters) {
  auto c = m::read_text<m::DeliveryClusterSummary>(R"({"id": 7})");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(json::write(*c),
            R"({"id":7,"status":null,"commodity":null,"packaging":null,"stop_count":null,"total_quantity":null,)"
            R"("quantity_unit":null,"locality":null,"share_url":null,"stops":[]})");
  // The array [7] fills only id, so it equals the object form.
  EXPECT_EQ(m::read_text<m::DeliveryClusterSummary>("[7]").value(), c.value());

  // stop_count takes a negative value and total_quantity 12000 is written as 12000.0. The stop
  // array [5,50.5,19,100,"ok",true] fills request_id, latitude, longitude, quantity, status and
  // needs_hds_unloading in order, leaving the rest at defaults.
  auto full = m::read_text<m::DeliveryClusterSummary>(
      R"({"id":2,"total_quantity":12000,"stop_count":-3,"stops":[{},[5,50.5,19,100,"ok",true]]})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(
      json::write(*full),
      R"({"id":2,"status":null,"commodity":null,"packaging":null,"stop_count":-3,"total_quantity":12000.0,)"
      R"("quantity_unit":null,"locality":null,"share_url":null,"stops":[)"
      R"({"request_id":0,"latitude":0.0,"longitude":0.0,"quantity":0.0,"status":null,"needs_hds_unloading":false,)"
      R"("needs_pallet_jack":false,"required_hose_length_meters":null},)"
      R"({"request_id":5,"latitude":50.5,"longitude":19.0,"quantity":100.0,"status":"ok","needs_hds_unloading":true,)"
      R"("needs_pallet_jack":false,"required_hose_length_meters":null}]})");

  auto slot = m::read_text<m::RouteSlot>(R"({"id":3,"free_qty":800})");
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ(slot->free_qty, 800.0);
  // RouteSlot's non-optional fields default to "" and 0 and are written that way, not as null.
  EXPECT_EQ(json::write(*slot),
            R"({"id":3,"provider_id":null,"origin_label":"","origin_lat":0.0,"origin_lng":0.0,"dest_label":"",)"
            R"("dest_lat":0.0,"dest_lng":0.0,"travel_date":"","time_hint":null,"commodity":"","packaging":"",)"
            R"("free_qty":800.0,"qty_unit":"","free_stops":0,"notes":null,"status":""})");
  EXPECT_EQ(json::write(std::vector<m::RouteSlot>{}), "[]");
  // The list mixes array and object elements; free_stops accepts the i32 minimum.
  auto list = m::read_text<std::vector<m::RouteSlot>>(R"([[1],{"id":2,"free_stops":-2147483648}])");
  ASSERT_TRUE(list.ok());
  // at(1) is the object element; the array [1] at index 0 fills only id.
  EXPECT_EQ(list->at(1).free_stops, -2147483648);
}

TEST(CompanyRecords, EdgeCases) {
  using A = m::ProviderAddress;
  using D = m::DriverContact;
  using P = m::PaymentPreferences;
  // ProviderAddress in array form needs all eight values, although {"id":1} reads. DriverContact
  // may omit name in object form, but id and email are required, a null name fails in both forms,
  // and the array form needs all three. PaymentPreferences reads from {} or [].
  run_table({
      {"address only id", reads_list<A>(R"([{"id":1}])"), "ok"},
      {"address array of 7",
       reads_list<A>("[[1,null,null,null,null,null,null]]"),
       "invalid length 7, expected struct ProviderAddress with 8 elements at line 1 column 34"},
      {"address array of 8", reads_list<A>("[[1,null,null,null,null,null,null,null]]"), "ok"},
      {"address text flag",
       reads_list<A>(R"([{"id":1,"is_invoice_address":"yes"}])"),
       "invalid type: string \"yes\", expected a boolean at line 1 column 35"},
      {"contact without name", reads<D>(R"({"id":1,"email":"a@b"})"), "ok"},
      {"contact without email", reads<D>(R"({"id":1,"name":"N"})"), "missing field `email` at line 1 column 19"},
      {"contact without both", reads<D>(R"({"name":"N"})"), "missing field `id` at line 1 column 12"},
      {"contact null name",
       reads<D>(R"({"id":1,"name":null,"email":"a"})"),
       "invalid type: null, expected a string at line 1 column 19"},
      {"contact array of 2",
       reads<D>(R"([1,"n"])"),
       "invalid length 2, expected struct DriverContact with 3 elements at line 1 column 7"},
      {"contact array null name",
       reads<D>(R"([1,null,"e"])"),
       "invalid type: null, expected a string at line 1 column 7"},
      {"contacts", reads_list<D>(R"([{"id":1,"email":"a"},[2,"n","e"]])"), "ok"},
      {"prefs empty", reads<P>("{}"), "ok"},
      {"prefs empty array", reads<P>("[]"), "ok"},
      {"prefs accept null",
       reads<P>(R"({"accept_cash":null})"),
       "invalid type: null, expected a boolean at line 1 column 19"},
      {"prefs methods null",
       reads<P>(R"({"available_methods":null})"),
       "invalid type: null, expected a sequence at line 1 column 25"},
      {"prefs methods numbers",
       reads<P>(R"({"available_methods":[1]})"),
       "invalid type: integer `1`, expected a string at line 1 column 23"},
      {"prefs string",
       reads<P>(R"("x")"),
       "invalid type: string \"x\", expected struct PaymentPreferences at line 1 column 3"},
  });
}

TEST(CompanyRecords, Writers) {
  auto c = m::read_text<m::DriverContact>(R"({"email":"a@b.pl","id":4})");
  ASSERT_TRUE(c.ok());
  // The missing name is written as an empty string, and keys follow declaration order, not input
  // order.
  EXPECT_EQ(json::write(*c), R"({"id":4,"name":"","email":"a@b.pl"})");
  // The brace list fills id, name and email in order; the quote and newline are written escaped.
  EXPECT_EQ(json::write(std::vector<m::DriverContact>{c.value(), {5, "Jan \"J\"\n", "j@x"}}),
            R"([{"id":4,"name":"","email":"a@b.pl"},{"id":5,"name":"Jan \"J\"\n","email":"j@x"}])");

  auto p = m::read_text<m::PaymentPreferences>("{}");
  ASSERT_TRUE(p.ok());
  // Empty input leaves the accept_* flags true and the effective_* and onboarding flags false.
  EXPECT_EQ(json::write(*p),
            R"({"accept_cash":true,"accept_online":true,"accept_klarna":true,"effective_cash":false,)"
            R"("effective_online":false,"effective_klarna":false,"stripe_onboarding_completed":false,)"
            R"("available_methods":[]})");
  // Given keys override their defaults, and accept_online and accept_klarna stay true.
  auto some = m::read_text<m::PaymentPreferences>(R"({"accept_cash":false,"available_methods":["cash","klarna"]})");
  ASSERT_TRUE(some.ok());
  EXPECT_FALSE(some->accept_cash);
  EXPECT_TRUE(some->accept_online);
  EXPECT_TRUE(some->accept_klarna);
  EXPECT_EQ(some->available_methods, (std::vector<std::string>{"cash", "klarna"}));
  // A one-value array sets only accept_cash; the later fields keep their defaults.
  auto arr = m::read_text<m::PaymentPreferences>("[false]");
  ASSERT_TRUE(arr.ok());
  EXPECT_FALSE(arr->accept_cash);
  EXPECT_TRUE(arr->accept_online);
}

}  // namespace

namespace shapes {

// The message (without position) of reading `text` as T, or "ok".
template <class T>
std::string bare(std::string_view text) {
  // json::read's error holds a plain message without the line and column suffix seen in
  // read_text's messages.
  auto r = json::read<T>(text);
  return r.ok() ? "ok" : r.error().message;
}

// One row per record type, listing the array forms that pin down its minimum and full lengths.
struct Shape {
  const char* record;  // the name in messages
  std::function<std::string(std::string_view)> read;
  const char* shortest;   // the shortest array form that reads
  const char* too_short;  // one element fewer, or nullptr when 0 elements read
  const char* too_long;   // every field and one more
};

// Wraps bare<T> in a type-erased reader so all record types fit in one vector.
template <class T>
std::function<std::string(std::string_view)> as() {
  return [](std::string_view t) { return bare<T>(t); };
}

// Every record: its name, the least the array form needs, its field count,
// and the fault for one element too many.
TEST(RecordShapes, ArrayFormLengthsAndNames) {
  // The number after each record name is its field count, which the expected length message
  // repeats.
  const std::vector<Shape> shapes = {
      {"MeUser 10",
       as<m::MeUser>(),
       R"([7,null,null,null,"provider"])",
       R"([7,null,null,null])",
       R"([7,null,null,null,"p",null,null,null,null,null,1])"},
      {"ProviderSpecialization 21",
       as<m::ProviderSpecialization>(),
       "[]",
       nullptr,
       R"([false,false,false,false,false,false,false,false,false,false,false,false,false,"","","","",false,null,false,null,1])"},
      {"ProviderOnlineStatus 2", as<m::ProviderOnlineStatus>(), "[true]", "[]", "[true,null,1]"},
      {"FirebaseConfig 7",
       as<m::FirebaseConfig>(),
       R"(["k",null,null,null,null,null,null])",
       R"(["k",null,null,null,null,null])",
       R"(["k",null,null,null,null,null,null,1])"},
      {"ServiceRequestShort 16",
       as<m::ServiceRequestShort>(),
       "[1,null,null,null,null,52,21,null,null,null]",
       "[1,null,null,null,null,52,21,null,null]",
       "[1,null,null,null,null,52,21,null,null,null,[],false,false,null,null,null,1]"},
      {"ServiceRequestDetails 22",
       as<m::ServiceRequestDetails>(),
       "[1,null,null,null,52,21,null,null,[],null]",
       "[1,null,null,null,52,21,null,null,[]]",
       "[1,null,null,null,52,21,null,null,[],null,null,null,null,null,null,null,null,null,false,null,null,null,1]"},
      {"UserShort 6", as<m::UserShort>(), "[]", nullptr, "[null,null,null,null,null,null,1]"},
      {"AssignedDriver 6", as<m::AssignedDriver>(), "[]", nullptr, "[null,null,null,null,null,false,1]"},
      {"OfferItem 6",
       as<m::OfferItem>(),
       "[1,5,null,null,null,null]",
       "[1,5,null,null,null]",
       "[1,5,null,null,null,null,1]"},
      {"FulfillmentLinkResult 5",
       as<m::FulfillmentLinkResult>(),
       R"(["e","u"])",
       R"(["e"])",
       R"(["e","u",false,null,null,1])"},
      {"RevokeFulfillmentLinkResult 3", as<m::RevokeFulfillmentLinkResult>(), "[]", nullptr, "[false,false,null,1]"},
      {"DeliveryClusterSummary 10",
       as<m::DeliveryClusterSummary>(),
       "[7]",
       "[]",
       "[7,null,null,null,null,null,null,null,null,[],1]"},
      {"ClusterStop 8", as<m::ClusterStop>(), "[]", nullptr, "[0,0,0,0,null,false,false,null,1]"},
      {"RouteSlotSummary 7", as<m::RouteSlotSummary>(), "[4]", "[]", "[4,null,null,null,null,null,null,1]"},
      {"RouteSlot 17", as<m::RouteSlot>(), "[1]", "[]", R"([1,null,"",0,0,"",0,0,"",null,"","",0,"",0,null,"",1])"},
      {"ProviderAddress 8",
       as<m::ProviderAddress>(),
       "[1,null,null,null,null,null,null,null]",
       "[1,null,null,null,null,null,null]",
       "[1,null,null,null,null,null,null,null,1]"},
      {"DriverContact 3", as<m::DriverContact>(), R"([1,"n","e"])", R"([1,"n"])", R"([1,"n","e",1])"},
      {"PaymentPreferences 8",
       as<m::PaymentPreferences>(),
       "[]",
       nullptr,
       "[true,true,true,false,false,false,false,[],1]"},
  };
  for (const auto& s : shapes) {
    const std::string label = s.record;
    // "MeUser 10" splits at the first space into "MeUser" and "10".
    const std::string name = label.substr(0, label.find(' '));
    const std::string fields = label.substr(label.find(' ') + 1);
    SCOPED_TRACE(name);
    // Every record must read from its shortest array form.
    EXPECT_EQ(s.read(s.shortest), "ok");
    if (s.too_short) {
      const std::string text = s.too_short;
      // Elements are counted as commas plus one, or zero for "[]": "[7,null,null,null]" has 3
      // commas, so 4. This holds only because no too_short text has nested commas.
      const auto found = std::count(text.begin(), text.end(), ',') + (text == "[]" ? 0 : 1);
      EXPECT_EQ(
          s.read(text),
          "invalid length " + std::to_string(found) + ", expected struct " + name + " with " + fields + " elements");
    }
    // One value past the last field fails as trailing characters, not as a length error.
    EXPECT_EQ(s.read(s.too_long), "trailing characters");
    // A scalar or null given in place of the record fails, and the message names the record.
    EXPECT_EQ(s.read("5"), "invalid type: integer `5`, expected struct " + name);
    EXPECT_EQ(s.read("null"), "invalid type: null, expected struct " + name);
  }
}

}  // namespace shapes
