// The settings.json that a first start writes when no "BRV_" variable is set.
#pragma once

#include <string>

#include "build_config.h"

namespace testsupport {

// Adjacent literals join the default API base URL from build_config.h into the text at compile
// time. The std::string prefix lets the single + join that chain. The text must match the written
// file byte for byte: two-space indent, this key order, 50.0 with its decimal, and no trailing
// newline.
inline const std::string kDefaultSettingsFile = std::string("{\n") + "  \"api_base_url\": \"" BRV_DEFAULT_API_BASE_URL
                                                                     "\",\n"
                                                                     "  \"base_latitude\": null,\n"
                                                                     "  \"base_longitude\": null,\n"
                                                                     "  \"base_label\": \"\",\n"
                                                                     "  \"radius_km\": 50.0,\n"
                                                                     "  \"sound_enabled\": true,\n"
                                                                     "  \"start_minimized\": false,\n"
                                                                     "  \"language\": \"pl\"\n"
                                                                     "}";

}  // namespace testsupport
