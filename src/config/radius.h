// The service radius rule: the page's settings and the profile's value are
// both kept within the same bounds.
#pragma once

#include <algorithm>

namespace config {

inline constexpr double kMinRadiusKm = 10.0;
inline constexpr double kMaxRadiusKm = 200.0;

inline double clamp_radius_km(double radius_km) { return std::clamp(radius_km, kMinRadiusKm, kMaxRadiusKm); }

}  // namespace config
