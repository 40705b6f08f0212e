// Request bodies (sorted keys, unset optional keys left out) and the
// structured command arguments.
#include <gtest/gtest.h>

#include "api/models/models.h"
#include "json/writer.h"

namespace m = api::models;

namespace {

TEST(RequestBodies, OfferBody) {
  m::CreateOfferBody b;
  b.assistance_request_id = 42;
  b.approx_fulfillment_at = "2024-05-01T10:00:00Z";
  EXPECT_EQ(json::dump(b.to_value()), R"({"approx_fulfillment_at":"2024-05-01T10:00:00Z","assistance_request_id":42})");
  b.travel_cost_gross = 100;
  b.assistance_cost_gross = 250.5;
  b.description = "Opis \"x\"";
  b.provider_latitude = 52;
  b.provider_longitude = 21.0123;
  b.approx_distance = 1e-7;
  EXPECT_EQ(json::dump(b.to_value()),
            R"({"approx_distance":1e-7,"approx_fulfillment_at":"2024-05-01T10:00:00Z","assistance_cost_gross":250.5,)"
            R"("assistance_request_id":42,"description":"Opis \"x\"","provider_latitude":52.0,)"
            R"("provider_longitude":21.0123,"travel_cost_gross":100.0})");
}

TEST(RequestBodies, RouteSlotBodies) {
  m::CreateRouteSlotBody b;
  b.origin_label = " Kraków ";
  b.origin_lat = 50;
  b.origin_lng = 19.9;
  b.dest_label = "Tarnów";
  b.dest_lat = 50.01;
  b.dest_lng = 20.98;
  b.travel_date = "2024-06-01";
  b.commodity = "lpg";
  b.packaging = "bulk";
  b.free_qty = 800;
  b.qty_unit = "l";
  b.free_stops = 3;
  EXPECT_EQ(json::dump(b.to_value()),
            R"({"commodity":"lpg","dest_label":"Tarnów","dest_lat":50.01,"dest_lng":20.98,"free_qty":800.0,)"
            R"("free_stops":3,"origin_label":" Kraków ","origin_lat":50.0,"origin_lng":19.9,"packaging":"bulk",)"
            R"("qty_unit":"l","travel_date":"2024-06-01"})");
  EXPECT_EQ(b.to_value().size(), 12u);
  b.time_hint = "rano";
  b.notes = "";
  b.base_lat = 50.1;
  b.base_lng = 19.8;
  EXPECT_EQ(json::dump(b.to_value()),
            R"({"base_lat":50.1,"base_lng":19.8,"commodity":"lpg","dest_label":"Tarnów","dest_lat":50.01,)"
            R"("dest_lng":20.98,"free_qty":800.0,"free_stops":3,"notes":"","origin_label":" Kraków ",)"
            R"("origin_lat":50.0,"origin_lng":19.9,"packaging":"bulk","qty_unit":"l","time_hint":"rano",)"
            R"("travel_date":"2024-06-01"})");

  EXPECT_EQ(json::dump(m::PatchRouteSlotBody{"full"}.to_value()), R"({"action":"full"})");

  m::CreateClusterOffersBody c;
  c.unit_price_gross = 4.5;
  c.drop_fee_gross = 100;
  c.approx_fulfillment_at = "jutro";
  EXPECT_EQ(json::dump(c.to_value()), R"({"approx_fulfillment_at":"jutro","drop_fee_gross":100.0,"unit_price_gross":4.5})");
  c.description = "d";
  c.provider_latitude = 1;
  c.provider_longitude = 2;
  c.approx_distance = 3;
  EXPECT_EQ(json::dump(c.to_value()),
            R"({"approx_distance":3.0,"approx_fulfillment_at":"jutro","description":"d","drop_fee_gross":100.0,)"
            R"("provider_latitude":1.0,"provider_longitude":2.0,"unit_price_gross":4.5})");
}

TEST(RequestBodies, PaymentPreferencesUpdate) {
  struct C {
    std::optional<bool> cash, online, klarna;
    const char* expected;
  };
  const C cases[] = {
      {{}, {}, {}, "{}"},
      {{}, false, {}, R"({"accept_online":false})"},
      {true, false, true, R"({"accept_cash":true,"accept_klarna":true,"accept_online":false})"},
  };
  for (const auto& c : cases) {
    m::PaymentPreferencesUpdate u{c.cash, c.online, c.klarna};
    EXPECT_EQ(json::dump(u.to_value()), c.expected);
  }
}

TEST(CommandForms, ReadWithoutPositions) {
  struct C {
    std::function<std::string()> run;
    const char* expected;
  };
  auto offer = [](std::string t) {
    return [t] { auto r = m::OfferForm::from_arg(t); return r.ok() ? std::string("ok") : r.error().describe(); };
  };
  auto cluster = [](std::string t) {
    return [t] { auto r = m::ClusterOfferForm::from_arg(t); return r.ok() ? std::string("ok") : r.error().describe(); };
  };
  auto slot = [](std::string t) {
    return [t] { auto r = m::CreateRouteSlotForm::from_arg(t); return r.ok() ? std::string("ok") : r.error().describe(); };
  };
  auto options = [](std::string t) {
    return [t] { auto r = m::ExportOrdersCsvOptions::from_arg(t); return r.ok() ? std::string("ok") : r.error().describe(); };
  };
  const std::string slot_ok =
      R"({"origin_label":"A","origin_lat":1,"origin_lng":2,"dest_label":"B","dest_lat":3,"dest_lng":4,)"
      R"("travel_date":"d","commodity":"c","packaging":"p","free_qty":5,"qty_unit":"u","free_stops":2)";
  const std::vector<C> cases = {
      {offer(R"({"assistance_request_id":5,"approx_fulfillment_at":"t"})"), "ok"},
      {offer(R"({"assistance_request_id":5,"approx_fulfillment_at":"t","travel_cost_gross":null,"extra":[1]})"), "ok"},
      {offer(R"({"approx_fulfillment_at":"t"})"), "missing field `assistance_request_id`"},
      {offer(R"({"assistance_request_id":-5,"approx_fulfillment_at":"t"})"), "invalid value: integer `-5`, expected u64"},
      {offer(R"({"assistance_request_id":5,"approx_fulfillment_at":null})"), "invalid type: null, expected a string"},
      {offer(R"("x")"), "invalid type: string \"x\", expected struct OfferForm"},
      {offer(R"([5,"t",null,null,null])"), "ok"},
      {offer(R"([5,"t",null,null])"), "invalid length 4, expected struct OfferForm with 5 elements"},
      {offer(R"([5,"t",null,null,null,1])"), "invalid length 6, expected fewer elements in array"},
      {offer(R"({"assistance_request_id":5.5,"approx_fulfillment_at":"t"})"),
       "invalid type: floating point `5.5`, expected u64"},
      {offer(R"({"assistance_request_id":null,"approx_fulfillment_at":"t"})"), "invalid type: null, expected u64"},
      {cluster(R"({"description":"d"})"), "missing field `cluster_id`"},
      {cluster(R"({"cluster_id":1,"approx_fulfillment_at":"t"})"), "missing field `unit_price_gross`"},
      {cluster(R"({"cluster_id":1,"unit_price_gross":null,"drop_fee_gross":1,"approx_fulfillment_at":"t"})"),
       "invalid type: null, expected f64"},
      {cluster(R"([1,4,1.5,"t",null,"extra"])"), "invalid length 6, expected fewer elements in array"},
      {cluster(R"({"cluster_id":1,"unit_price_gross":4,"drop_fee_gross":1.5,"approx_fulfillment_at":"t"})"), "ok"},
      {cluster(R"({"cluster_id":1,"unit_price_gross":"4","drop_fee_gross":1.5,"approx_fulfillment_at":"t"})"),
       "invalid type: string \"4\", expected f64"},
      {slot(slot_ok + "}"), "ok"},
      {slot(slot_ok + R"(,"time_hint":null,"notes":"n"})"), "ok"},
      {slot(R"({"origin_label":"A"})"), "missing field `origin_lat`"},
      {slot(slot_ok.substr(0, slot_ok.size() - 1) + "2.5}"), "invalid type: floating point `2.5`, expected i32"},
      {options(R"({"directory":"/tmp","date_from":"","date_to":"","include_completed":true,"include_open":false})"), "ok"},
      {options(R"({"directory":"/tmp","date_from":"","date_to":"","include_completed":true})"), "missing field `include_open`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected);

  auto f = m::CreateRouteSlotForm::from_arg(slot_ok + R"(,"notes":"n"})");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.value().free_qty, 5.0);
  EXPECT_EQ(f.value().free_stops, 2);
  EXPECT_EQ(f.value().notes, std::optional<std::string>("n"));
  EXPECT_FALSE(f.value().time_hint.has_value());
}

}  // namespace
