/*
 * Computes the haversine distance in kilometres between two latitude and longitude points given in
 * degrees.
 */
#include "ws/distance.h"

#include <cmath>

namespace ws {

double great_circle_km(double lat1, double lng1, double lat2, double lng2) {
  constexpr double kPi = 3.141592653589793;
  constexpr double kEarthRadiusKm = 6371.0;
  const double d_lat = (lat2 - lat1) * kPi / 180.0;
  const double d_lng = (lng2 - lng1) * kPi / 180.0;
  const double s_lng = std::sin(d_lng * 0.5);
  const double s_lat = std::sin(d_lat * 0.5);
  const double a = s_lng * s_lng * (std::cos(lat1 * kPi / 180.0) * std::cos(lat2 * kPi / 180.0)) + s_lat * s_lat;
  // For points (0,0) and (0,1): a ≈ 7.6e-5 and c ≈ 0.01745 rad, so the result is about 111.19 km.
  const double c = 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
  return c * kEarthRadiusKm;
}

}  // namespace ws
