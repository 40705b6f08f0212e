// The live request feed: the socket loop that keeps one WebSocket connection
// to the marketplace open while the provider is online, and the fallback
// poll that finds new requests once a period.
//
// Both tasks run on the task runtime for the life of the process. The socket
// loop is driven by the live-feed switch (WsController); an open connection
// looks only at AppState::online. Every state entry is stored in
// AppState::ws_status and emitted as "ws:status". Both tasks end once the
// switch's sending end is gone (which the program never does; tests do).
#pragma once

#include <string>
#include <string_view>

#include "config/state.h"
#include "error/result.h"
#include "ports/app_handle.h"
#include "runtime/runtime.h"
#include "runtime/watch.h"
#include "net/http.h"
#include "ws/timing.h"

namespace ws {

using app::Task;

struct FeedOptions {
  FeedTiming timing;
  // PEM certificates trusted for "wss" in addition to the system store.
  std::vector<std::string> extra_ca_pem;
};

// The feed URL of a marketplace base URL: trailing "/" removed, "https://"
// becomes "wss://", anything else "ws://" (a leading "http://" dropped), then
// "/api/v1/websocket/connect". A path in the base stays before it.
std::string feed_url(std::string_view base_url);

// The two headers the feed's upgrade request carries besides the standard ones.
net::Headers feed_headers(std::string_view id_token);

// Stores the status, then emits it as "ws:status".
void set_ws_status(const app::AppHandle& app, config::AppState& state, config::WsStatus status);

// One connection from the token check to its end. Nothing on a clean end
// (offline at an idle tick or on an incoming message), else the error that
// ended it.
Task<Status> connect_and_run(app::AppHandle app, config::SharedState state, FeedOptions options);

// The socket loop; ends only when the switch's sender is gone.
Task<void> socket_loop(app::AppHandle app, config::SharedState state, app::WatchReceiver<bool> online_rx,
                       FeedOptions options);

// One poll cycle: the pending requests around the base, each not yet
// announced id announced (notification and "request:new", no tray alert).
// Does nothing without a base; a failed list call is returned.
Task<Status> poll_new_requests(app::AppHandle app, config::SharedState state);

// The poll task: one cycle per period while the online flag is set. Failures
// go to the debug log as "poll: {}". `alive` only tells it when to stop.
Task<void> poll_loop(app::AppHandle app, config::SharedState state, app::WatchReceiver<bool> alive,
                     FeedOptions options);

// Starts the socket loop and then the poll as detached tasks on `runtime`.
// `app`'s services must outlive them.
void spawn_ws_loop(app::Runtime& runtime, app::AppHandle app, config::SharedState state,
                   app::WatchReceiver<bool> online_rx, FeedOptions options = {});

}  // namespace ws
