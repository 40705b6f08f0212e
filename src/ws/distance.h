// Great-circle distance between two points given in degrees.
#pragma once

namespace ws {

// Haversine on a sphere of radius 6371 km, unrounded kilometres. The order
// of operations is fixed (difference in degrees first, then times pi, then
// divided by 180) so that the quote and the feed compute the same number.
double great_circle_km(double lat1, double lng1, double lat2, double lng2);

}  // namespace ws
