// The one per-process application state, shared by reference count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "config/locked.h"
#include "config/settings.h"
#include "json/reader.h"
#include "net/http.h"

namespace config {

// What the page knows of the signed-in provider (payload of "auth:changed").
struct AuthState {
  bool logged_in = false;
  std::optional<std::string> email;
  std::optional<std::string> user_type;
  std::optional<std::uint64_t> user_id;
  std::optional<std::string> display_name;
  std::optional<bool> is_national;
  std::optional<std::uint64_t> parent_provider_id;
  std::optional<bool> allow_employees;

  static constexpr auto schema() {
    using A = AuthState;
    return json::record<A>("AuthState",
                           1,
                           json::required("logged_in", &A::logged_in),
                           json::field("email", &A::email),
                           json::field("user_type", &A::user_type),
                           json::field("user_id", &A::user_id),
                           json::field("display_name", &A::display_name),
                           json::field("is_national", &A::is_national),
                           json::field("parent_provider_id", &A::parent_provider_id),
                           json::field("allow_employees", &A::allow_employees));
  }
  // json::write(*this): all eight keys in this order, absent values as null.
  std::string to_json() const { return json::write(*this); }
  friend bool operator==(const AuthState&, const AuthState&) = default;
};

// The tokens of the active session; no JSON form.
struct TokenState {
  std::string id_token;
  std::string refresh_token;
  std::string uid;
  std::string email;
  std::int64_t expires_at = 0;  // Unix seconds, UTC
};

// The token slot. `epoch` changes with every sign-in and sign-out, so a token
// renewal that finishes after either can tell that its result is stale.
struct TokenSlot {
  std::optional<TokenState> token;
  std::uint64_t epoch = 0;
};

enum class WsStatusKind : std::uint8_t { Disconnected, Connecting, Connected };
// "disconnected", "connecting", "connected"
std::string_view to_string(WsStatusKind kind);
inline void write_value(json::Writer& w, WsStatusKind kind) { w.string(to_string(kind)); }

struct WsStatus {
  WsStatusKind status = WsStatusKind::Disconnected;
  std::optional<std::uint64_t> retry_in_s;

  static constexpr auto schema() {
    return json::record<WsStatus>(
        "WsStatus", 1, json::required("status", &WsStatus::status), json::field("retry_in_s", &WsStatus::retry_in_s));
  }
  // json::write(*this): {"status":"disconnected","retry_in_s":null}
  std::string to_json() const { return json::write(*this); }
  friend bool operator==(const WsStatus&, const WsStatus&) = default;
};

struct AppState {
  AppState(std::filesystem::path dir, std::shared_ptr<net::HttpClient> http)
      : data_dir(std::move(dir)), client(std::move(http)), settings(AppSettings::defaults()) {}

  const std::filesystem::path data_dir;
  const std::shared_ptr<net::HttpClient> client;

  Locked<AppSettings> settings;
  Locked<AuthState> auth;
  Locked<TokenSlot> token;
  Locked<bool> online;
  // The commands that ask the marketplace for the switch, and sign-out, go
  // through it: a slow answer never undoes a later change.
  TurnOrder online_turns;
  Locked<WsStatus> ws_status;
  Locked<std::unordered_set<std::uint64_t>> seen_request_ids;
};

using SharedState = std::shared_ptr<AppState>;

}  // namespace config
