// What one live-feed message does: new requests (distance filter, announced
// once across feed and poll), accepted quotes, changed requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/state.h"
#include "ports/app_handle.h"

namespace ws {

// Handles one text message; never fails. Invalid JSON, an unknown "type",
// an unusable id and a request outside the radius are dropped silently.
// Alerts are raised in the order the page relies on; their failures are the
// services' own business.
void handle_event(const app::AppHandle& app, config::AppState& state, std::string_view text);

// Adds `id` to the announced set; true when it was not there yet (the
// caller then announces it). Shared by the feed and the poll.
bool mark_announced(config::AppState& state, std::uint64_t id);

// Notification and "request:new" of a first-time request (no tray alert).
void announce_request(const app::AppHandle& app, std::uint64_t id, std::string_view type_key,
                      std::string_view description);

// The type key of a request without one.
inline constexpr std::string_view kDefaultTypeKey = "zgłoszenie";

}  // namespace ws
