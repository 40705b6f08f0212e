// Request bodies (sorted keys, unset optional keys left out) and the
// structured command arguments.
#include <gtest/gtest.h>

#include "api/models/models.h"
#include "json/writer.h"

namespace m = api::models;

namespace {

// to_value writes only the optional members that are set, and form and position members share one
// flat object. json::dump sorts keys. Doubles always show a fraction or exponent: 100 dumps as
// 100.0 and 1e-7 as 1e-7. The first dump has just the two keys that are set.
TEST(RequestBodies, OfferBody) {
  m::CreateOfferBody b;
  b.form.assistance_request_id = 42;
  b.form.approx_fulfillment_at = "2024-05-01T10:00:00Z";
  EXPECT_EQ(json::dump(b.to_value()), R"({"approx_fulfillment_at":"2024-05-01T10:00:00Z","assistance_request_id":42})");
  b.form.travel_cost_gross = 100;
  b.form.assistance_cost_gross = 250.5;
  b.form.description = "Opis \"x\"";
  b.position.provider_latitude = 52;
  b.position.provider_longitude = 21.0123;
  b.position.approx_distance = 1e-7;
  EXPECT_EQ(json::dump(b.to_value()),
            R"({"approx_distance":1e-7,"approx_fulfillment_at":"2024-05-01T10:00:00Z","assistance_cost_gross":250.5,)"
            R"("assistance_request_id":42,"description":"Opis \"x\"","provider_latitude":52.0,)"
            R"("provider_longitude":21.0123,"travel_cost_gross":100.0})");
}

TEST(RequestBodies, RouteSlotBodies) {
  m::CreateRouteSlotBody b;
  // Leading and trailing spaces are written as given.
  b.form.origin_label = " Kraków ";
  b.form.origin_lat = 50;
  b.form.origin_lng = 19.9;
  b.form.dest_label = "Tarnów";
  b.form.dest_lat = 50.01;
  b.form.dest_lng = 20.98;
  b.form.travel_date = "2024-06-01";
  b.form.commodity = "lpg";
  b.form.packaging = "bulk";
  b.form.free_qty = 800;
  b.form.qty_unit = "l";
  b.form.free_stops = 3;
  EXPECT_EQ(json::dump(b.to_value()),
            R"({"commodity":"lpg","dest_label":"Tarnów","dest_lat":50.01,"dest_lng":20.98,"free_qty":800.0,)"
            R"("free_stops":3,"origin_label":" Kraków ","origin_lat":50.0,"origin_lng":19.9,"packaging":"bulk",)"
            R"("qty_unit":"l","travel_date":"2024-06-01"})");
  // Only the twelve members that are set appear, so the value holds 12 keys.
  EXPECT_EQ(b.to_value().size(), 12u);
  b.form.time_hint = "rano";
  // An empty string still counts as set, so "notes":"" is written. base_lat and base_lng sit on
  // the body itself but land in the same object.
  b.form.notes = "";
  b.base_lat = 50.1;
  b.base_lng = 19.8;
  EXPECT_EQ(json::dump(b.to_value()),
            R"({"base_lat":50.1,"base_lng":19.8,"commodity":"lpg","dest_label":"Tarnów","dest_lat":50.01,)"
            R"("dest_lng":20.98,"free_qty":800.0,"free_stops":3,"notes":"","origin_label":" Kraków ",)"
            R"("origin_lat":50.0,"origin_lng":19.9,"packaging":"bulk","qty_unit":"l","time_hint":"rano",)"
            R"("travel_date":"2024-06-01"})");

  // Built from one string, the patch body holds only the "action" key.
  EXPECT_EQ(json::dump(m::PatchRouteSlotBody{"full"}.to_value()), R"({"action":"full"})");

  m::CreateClusterOffersBody c;
  c.form.cluster_id = 9;  // goes in the path, never in the body
  c.form.unit_price_gross = 4.5;
  c.form.drop_fee_gross = 100;
  c.form.approx_fulfillment_at = "jutro";
  // cluster_id is absent, and the other keys come out sorted.
  EXPECT_EQ(json::dump(c.to_value()),
            R"({"approx_fulfillment_at":"jutro","drop_fee_gross":100.0,"unit_price_gross":4.5})");
  c.form.description = "d";
  c.position.provider_latitude = 1;
  c.position.provider_longitude = 2;
  c.position.approx_distance = 3;
  EXPECT_EQ(json::dump(c.to_value()),
            R"({"approx_distance":3.0,"approx_fulfillment_at":"jutro","description":"d","drop_fee_gross":100.0,)"
            R"("provider_latitude":1.0,"provider_longitude":2.0,"unit_price_gross":4.5})");
}

// An unset flag is omitted and a false one is kept, so whether a key appears depends on the flag
// being set, not on its value.
TEST(RequestBodies, PaymentPreferencesUpdate) {
  struct C {
    const char* name;  // the expected body
    std::optional<bool> cash, online, klarna;
  };
  const C cases[] = {
      {"{}", {}, {}, {}},
      {R"({"accept_online":false})", {}, false, {}},
      {R"({"accept_cash":true,"accept_klarna":true,"accept_online":false})", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m::PaymentPreferencesUpdate u{c.cash, c.online, c.klarna};
    EXPECT_EQ(json::dump(u.to_value()), c.name);
  }
}

// "ok" or the message a command argument would be rejected with.
template <class T>
std::string read_arg(std::string_view text) {
  // Positions are off, so messages carry no location.
  auto r = json::read<T>(text, {.positions = false});
  return r.ok() ? std::string("ok") : r.error().describe();
}

TEST(CommandForms, ReadWithoutPositions) {
  struct C {
    std::string name;  // the argument text
    std::string (*read)(std::string_view);
    const char* expected;
  };
  // Each instantiation decays to a plain function pointer, matching C::read.
  auto offer = read_arg<m::OfferForm>;
  auto cluster = read_arg<m::ClusterOfferForm>;
  auto slot = read_arg<m::CreateRouteSlotForm>;
  // This object text lacks its closing brace, so rows can append "}" or more members. Cutting the
  // last byte and adding "2.5}" turns "free_stops":2 into 2.5, which i32 rejects.
  const std::string slot_ok =
      R"({"origin_label":"A","origin_lat":1,"origin_lng":2,"dest_label":"B","dest_lat":3,"dest_lng":4,)"
      R"("travel_date":"d","commodity":"c","packaging":"p","free_qty":5,"qty_unit":"u","free_stops":2)";
  // A null value is accepted for optional members and rejected for required u64, string or f64
  // members. The integer 4 reads as f64, and unknown keys such as "extra" are ignored. The
  // OfferForm array form needs exactly five elements: four gives "invalid length 4", and six gives
  // "expected fewer elements in array".
  const std::vector<C> cases = {
      {R"({"assistance_request_id":5,"approx_fulfillment_at":"t"})", offer, "ok"},
      {R"({"assistance_request_id":5,"approx_fulfillment_at":"t","travel_cost_gross":null,"extra":[1]})", offer, "ok"},
      {R"({"approx_fulfillment_at":"t"})", offer, "missing field `assistance_request_id`"},
      {R"({"assistance_request_id":-5,"approx_fulfillment_at":"t"})",
       offer,
       "invalid value: integer `-5`, expected u64"},
      {R"({"assistance_request_id":5,"approx_fulfillment_at":null})", offer, "invalid type: null, expected a string"},
      {R"("x")", offer, "invalid type: string \"x\", expected struct OfferForm"},
      {R"([5,"t",null,null,null])", offer, "ok"},
      {R"([5,"t",null,null])", offer, "invalid length 4, expected struct OfferForm with 5 elements"},
      {R"([5,"t",null,null,null,1])", offer, "invalid length 6, expected fewer elements in array"},
      {R"({"assistance_request_id":5.5,"approx_fulfillment_at":"t"})",
       offer,
       "invalid type: floating point `5.5`, expected u64"},
      {R"({"assistance_request_id":null,"approx_fulfillment_at":"t"})", offer, "invalid type: null, expected u64"},
      {R"({"description":"d"})", cluster, "missing field `cluster_id`"},
      {R"({"cluster_id":1,"approx_fulfillment_at":"t"})", cluster, "missing field `unit_price_gross`"},
      {R"({"cluster_id":1,"unit_price_gross":null,"drop_fee_gross":1,"approx_fulfillment_at":"t"})",
       cluster,
       "invalid type: null, expected f64"},
      {R"([1,4,1.5,"t",null,"extra"])", cluster, "invalid length 6, expected fewer elements in array"},
      {R"({"cluster_id":1,"unit_price_gross":4,"drop_fee_gross":1.5,"approx_fulfillment_at":"t"})", cluster, "ok"},
      {R"({"cluster_id":1,"unit_price_gross":"4","drop_fee_gross":1.5,"approx_fulfillment_at":"t"})",
       cluster,
       "invalid type: string \"4\", expected f64"},
      {slot_ok + "}", slot, "ok"},
      {slot_ok + R"(,"time_hint":null,"notes":"n"})", slot, "ok"},
      {R"({"origin_label":"A"})", slot, "missing field `origin_lat`"},
      {slot_ok.substr(0, slot_ok.size() - 1) + "2.5}", slot, "invalid type: floating point `2.5`, expected i32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row's own text is read, and SCOPED_TRACE labels any failure with it.
    EXPECT_EQ(c.read(c.name), c.expected);
  }

  auto f = json::read<m::CreateRouteSlotForm>(slot_ok + R"(,"notes":"n"})", {.positions = false});
  ASSERT_TRUE(f.ok());
  // The integer 5 in the text reads into free_qty as 5.0; time_hint is absent from the text, so it
  // stays empty.
  EXPECT_EQ(f.value().free_qty, 5.0);
  EXPECT_EQ(f.value().free_stops, 2);
  EXPECT_EQ(f.value().notes, std::optional<std::string>("n"));
  EXPECT_FALSE(f.value().time_hint.has_value());
}

}  // namespace
