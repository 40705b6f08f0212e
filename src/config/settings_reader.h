// The one reader of PublicSettings (its field list is in config/settings.h),
// for settings.json and for the "settings" argument of "settings_set".
//
// Object form: "api_base_url", "base_label" (strings), "radius_km" (any
// number), "sound_enabled", "start_minimized" (booleans) are required;
// "base_latitude" / "base_longitude" are a number or null (missing or null:
// absent); "language" is a string (missing: "pl"; null refused) and is
// normalised. A key given twice is refused; other keys are skipped. Array
// form: the fields in order, 7 or 8 elements. Values are not clamped. The base
// URL must pass the base-URL rule (config/base_url.h).
#pragma once

#include <string_view>

#include "config/settings.h"
#include "json/reader.h"

namespace config {

// `text` must hold exactly one JSON value with only JSON white space around
// it (a byte-order mark is refused). With positions off, messages carry no
// " at line L column C" (command arguments).
inline json::Expected<PublicSettings> read_public_settings(std::string_view text, json::Options opts = {}) {
  return json::read<PublicSettings>(text, opts);
}

}  // namespace config
