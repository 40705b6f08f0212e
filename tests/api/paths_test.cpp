// Paths and query values of the marketplace endpoints.
#include <gtest/gtest.h>

#include "api/paths.h"
#include "api/percent.h"

namespace {

// Every byte other than ASCII letters, digits and -._~ becomes %XX with upper-case hex, one escape
// per byte. A space therefore gives %20, never "+", and each byte of a multi-byte UTF-8 letter is
// escaped on its own.
TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a+b", "a%2Bb"},
      {"x&status=y", "x%26status%3Dy"},
      {"a/b+c=", "a%2Fb%2Bc%3D"},
      {"zażółć", "za%C5%BC%C3%B3%C5%82%C4%87"},
      {std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
      {"!*'();:@$,?#[]%", "%21%2A%27%28%29%3B%3A%40%24%2C%3F%23%5B%5D%25"},
  };
  // The input is printed only when the comparison fails.
  for (const auto& c : cases) EXPECT_EQ(api::percent_encode(c.in), c.out) << c.in;
}

// Numbers are written in plain decimal, never in exponent form, with the fewest digits that read
// back to the same double. So 50.0 gives "50", 1e16 gives all 17 digits, 1.5e-7 gives
// "0.00000015", and 0.1 + 0.2 gives 0.30000000000000004 because "0.3" would read back as a
// different double.
TEST(QueryNumber, PlainDecimalShortestRoundTrip) {
  struct Case {
    double v;
    const char* text;
  };
  for (const Case c : {Case{52.2297, "52.2297"},
                       Case{21.0122, "21.0122"},
                       Case{50.0, "50"},
                       Case{120.0, "120"},
                       Case{12.5, "12.5"},
                       Case{0.0, "0"},
                       Case{-0.5, "-0.5"},
                       Case{1e16, "10000000000000000"},
                       Case{1.5e-7, "0.00000015"},
                       Case{0.1 + 0.2, "0.30000000000000004"}}) {
    EXPECT_EQ(api::query_number(c.v), c.text) << c.text;
  }
}

// The parameters come in the order lat, lng, max_distance, status, type.
TEST(EndpointPaths, ServiceRequestListQuery) {
  api::models::ListQuery q;
  q.lat = 52.2297;
  q.lng = 21.0122;
  q.max_distance = 50;
  // With no status set, the query still carries status=PENDING, and type is left out.
  EXPECT_EQ(api::paths::service_requests(q),
            "/api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=50&status=PENDING");

  q.max_distance = 12.5;
  q.status = "ACCEPTED";
  q.type = "heating_fuel_delivery";
  EXPECT_EQ(api::paths::service_requests(q),
            "/api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=12.5&status=ACCEPTED"
            "&type=heating_fuel_delivery");

  // The & and = inside values are encoded, so a value cannot add parameters of its own.
  q.status = "A&type=B";
  q.type = "x y";
  EXPECT_EQ(api::paths::service_requests(q),
            "/api/v1/service-requests?lat=52.2297&lng=21.0122&max_distance=12.5&status=A%26type%3DB&type=x%20y");
}

TEST(EndpointPaths, RouteSlotStatusFilter) {
  EXPECT_EQ(api::paths::route_slots_mine(std::nullopt), "/api/v1/route-slots/mine");
  // An empty status is treated like none, giving no query at all.
  EXPECT_EQ(api::paths::route_slots_mine(std::string()), "/api/v1/route-slots/mine");
  EXPECT_EQ(api::paths::route_slots_mine(std::string("open")), "/api/v1/route-slots/mine?status=open");
  EXPECT_EQ(api::paths::route_slots_mine(std::string(" a&b")), "/api/v1/route-slots/mine?status=%20a%26b");
}

TEST(EndpointPaths, IdsInDecimal) {
  // The largest uint64_t, 20 decimal digits, comes through in full.
  const std::uint64_t max = 18446744073709551615ull;
  EXPECT_EQ(api::paths::service_request(0), "/api/v1/service-requests/0");
  EXPECT_EQ(api::paths::service_request(max), "/api/v1/service-requests/18446744073709551615");
  EXPECT_EQ(api::paths::assign(7), "/api/v1/service-requests/7/assign");
  EXPECT_EQ(api::paths::fulfillment_link(7), "/api/v1/service-requests/7/fulfillment-link");
  EXPECT_EQ(api::paths::fulfillment_link_revoke(7), "/api/v1/service-requests/7/fulfillment-link/revoke");
  EXPECT_EQ(api::paths::route_slot(3), "/api/v1/route-slots/3");
  EXPECT_EQ(api::paths::delivery_cluster(4), "/api/v1/delivery-clusters/4");
  EXPECT_EQ(api::paths::delivery_cluster_offers(4), "/api/v1/delivery-clusters/4/offers");
  EXPECT_EQ(api::paths::driver_contact(5), "/api/v1/provider/driver-contacts/5");
}

}  // namespace
