// Great-circle distance between two points given in degrees: the one formula
// used by quotes (the distance sent with an offer) and by the live feed's
// radius filter, so the two never disagree about a request near the edge.
#pragma once

#include <cmath>

namespace api {

inline constexpr double kEarthRadiusKm = 6371.0;

// Haversine distance in kilometres, unrounded. The order of operations is
// fixed (difference in degrees first, then times pi over 180) so that the
// marketplace and the page, which compute it the same way, get the same bits.
inline double great_circle_km(double lat1, double lng1, double lat2, double lng2) {
  constexpr double pi = 3.141592653589793;
  const double d_lat = (lat2 - lat1) * pi / 180.0;
  const double d_lng = (lng2 - lng1) * pi / 180.0;
  const double s_lng = std::sin(d_lng * 0.5);
  const double s_lat = std::sin(d_lat * 0.5);
  const double a = s_lng * s_lng * (std::cos(lat1 * pi / 180.0) * std::cos(lat2 * pi / 180.0)) + s_lat * s_lat;
  const double c = 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
  return c * kEarthRadiusKm;
}

}  // namespace api
