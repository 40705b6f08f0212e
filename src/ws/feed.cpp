#include "ws/feed.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "api/client.h"
#include "auth/session.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "net/websocket.h"
#include "ws/events.h"

namespace ws {
namespace {

using config::WsStatus;
using config::WsStatusKind;

constexpr std::string_view kFeedPath = "/api/v1/websocket/connect";

std::string_view strip_prefix_repeatedly(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

bool online_flag(const config::AppState& state) { return state.online.get(); }

// Sends our close frame and ends; the server's answer is awaited only for
// the grace time, so a silent server cannot hold the loop.
Task<Status> close_cleanly(net::WebSocket& socket, const FeedTiming& timing) {
  co_await socket.close(timing.close_grace);
  co_return error::ok_status();
}

}  // namespace

std::string feed_url(std::string_view base_url) {
  std::string_view base = base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url;
  if (base.starts_with("https://")) {
    url = "wss://";
    url += strip_prefix_repeatedly(base, "https://");
  } else {
    url = "ws://";
    url += strip_prefix_repeatedly(base, "http://");
  }
  url += kFeedPath;
  return url;
}

net::Headers feed_headers(std::string_view id_token) {
  return {{"X-User-Type", "provider"}, {"Authorization", "Bearer " + std::string(id_token)}};
}

void set_ws_status(const app::AppHandle& app, config::AppState& state, WsStatus status) {
  std::string payload = status.to_json();
  state.ws_status.set(std::move(status));
  app.events.emit("ws:status", std::move(payload));
}

Task<Status> connect_and_run(app::AppHandle app, config::SharedState state, FeedOptions options) {
  const FeedTiming& timing = options.timing;
  if (Status fresh = co_await auth::ensure_fresh_token(state); !fresh) co_return fresh;

  const std::string url = feed_url(state->settings.read([](const config::AppSettings& s) { return s.api_base_url; }));
  const std::optional<std::string> id_token = state->token.read([](const config::TokenSlot& slot) {
    return slot.token ? std::optional<std::string>(slot.token->id_token) : std::nullopt;
  });
  if (!id_token) co_return AppError::unauthorized();

  net::WsOptions ws_options;
  ws_options.connect_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timing.connect_timeout);
  ws_options.extra_ca_pem = options.extra_ca_pem;
  ws_options.close_grace = timing.close_grace;
  Result<std::unique_ptr<net::WebSocket>> connected =
      co_await net::connect_websocket(url, feed_headers(*id_token), std::move(ws_options));
  if (!connected) co_return connected.take_error();
  net::WebSocket& socket = *connected.value();

  set_ws_status(app, *state, WsStatus{WsStatusKind::Connected, std::nullopt});
  Clock::time_point last_frame = timing.now();

  for (;;) {
    // The client keeps one read in flight across idle returns, so nothing is
    // lost and the read is never cancelled by the tick.
    Result<net::WsEvent> event = co_await socket.read(timing.idle_tick);
    if (!event) co_return event.take_error();
    switch (event->kind) {
      case net::WsEventKind::Text:
      case net::WsEventKind::Binary:
      case net::WsEventKind::Ping:  // the client has already answered it
      case net::WsEventKind::Pong:
        last_frame = timing.now();
        // A server that keeps talking (frames closer than the idle tick)
        // must not keep an offline or signed-out provider connected, nor
        // announce anything to them.
        if (!online_flag(*state)) co_return co_await close_cleanly(socket, timing);
        if (event->kind == net::WsEventKind::Text) handle_event(app, *state, event->data);
        break;
      case net::WsEventKind::Closed:
        co_return AppError::network("websocket closed");
      case net::WsEventKind::Idle:
        switch (decide_tick(timing.now() - last_frame, timing.watchdog, online_flag(*state))) {
          case TickAction::Timeout:
            co_return AppError::network("websocket watchdog timeout");
          case TickAction::Close:
            co_return co_await close_cleanly(socket, timing);
          case TickAction::Continue:
            break;
        }
        break;
    }
  }
}

Task<void> socket_loop(app::AppHandle app, config::SharedState state, app::WatchReceiver<bool> online_rx,
                       FeedOptions options) {
  Backoff backoff(options.timing.backoff_cap);
  for (;;) {
    // Reading the value does not mark a write as seen: a write that came
    // while connected still ends the next back-off wait at once.
    if (!online_rx.borrow()) {
      set_ws_status(app, *state, WsStatus{WsStatusKind::Disconnected, std::nullopt});
      if (!co_await online_rx.changed()) co_return;
      continue;
    }
    set_ws_status(app, *state, WsStatus{WsStatusKind::Connecting, std::nullopt});
    Status ended = co_await connect_and_run(app, state, options);
    if (ended) {
      backoff.reset();
    } else {
      diag::warn("ws error: " + ended.error().display());
      app.events.emit("app:error", ended.error().to_json());
    }
    if (!online_rx.borrow()) continue;
    set_ws_status(app, *state, WsStatus{WsStatusKind::Disconnected, backoff.current()});
    const auto waited = co_await online_rx.changed_for(options.timing.unit * static_cast<long>(backoff.current()));
    if (waited == app::WaitOutcome::Closed) co_return;
    backoff.grow();
  }
}

Task<Status> poll_new_requests(app::AppHandle app, config::SharedState state) {
  const config::AppSettings settings = state->settings.get();
  if (!settings.base_latitude || !settings.base_longitude) co_return error::ok_status();

  api::models::ListQuery query;
  query.status = "PENDING";
  query.lat = *settings.base_latitude;
  query.lng = *settings.base_longitude;
  query.max_distance = settings.radius_km;
  // Bounded by the HTTP client's exchange time-out, so one hung request
  // cannot stop the poll.
  auto listed = co_await api::ApiClient(state).service_requests(std::move(query));
  if (!listed) co_return listed.take_error();

  for (const api::models::ServiceRequestShort& request : *listed) {
    if (!mark_announced(*state, request.id)) continue;
    announce_request(app,
                     request.id,
                     request.type.value_or(std::string(kDefaultTypeKey)),
                     request.description.value_or(std::string()));
  }
  co_return error::ok_status();
}

Task<void> poll_loop(app::AppHandle app, config::SharedState state, app::WatchReceiver<bool> alive,
                     FeedOptions options) {
  for (;;) {
    // A switch write does not start a cycle: the wait runs its whole period.
    const Clock::time_point due = Clock::now() + options.timing.poll_period;
    for (Clock::time_point now = Clock::now(); now < due; now = Clock::now()) {
      if (co_await alive.changed_for(due - now) == app::WaitOutcome::Closed) co_return;
    }
    if (!online_flag(*state)) continue;
    if (Status cycle = co_await poll_new_requests(app, state); !cycle) diag::debug("poll: " + cycle.error().display());
    // The poll task never ends, so it gives back what a large list left.
    app::TaskMemory::current().release();
  }
}

void spawn_ws_loop(app::Runtime& runtime, app::AppHandle app, config::SharedState state,
                   app::WatchReceiver<bool> online_rx, FeedOptions options) {
  app::WatchReceiver<bool> alive = online_rx;
  runtime.spawn(socket_loop(app, state, std::move(online_rx), options));
  runtime.spawn(poll_loop(app, std::move(state), std::move(alive), std::move(options)));
}

}  // namespace ws
