// The session: the token slot and the sign-in state of AppState, how a new
// token set is installed, renewed, checked and cleared, and the restore of a
// stored session at start-up.
//
// Session epoch: every sign-in (apply_session), every restore placeholder and
// every sign-out (clear_session) bumps TokenSlot::epoch. A renewal notes the
// epoch when it copies the refresh token and stores its result only when the
// slot still holds a token set of that same epoch; otherwise the result
// belongs to a session that has ended (signed out, or another account signed
// in meanwhile) and is dropped with AppError Unauthorized. So a late renewal
// can neither revive a cleared session nor overwrite another account's tokens.
// The same epoch gates a sign-in: apply_session (and a restore) writes the
// credential store, the adopted radius, the sign-in state and "auth:changed"
// only while the slot is still in the epoch it started, checked and written
// as one step against other sign-ins and sign-outs. So when sign-ins overlap
// the last one started wins whole, and an earlier one changes nothing more
// and ends as Unauthorized.
//
// Locks are taken one at a time and only to copy or replace a value; no lock
// is held across a network call. Tokens never reach a log line or an error.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "config/state.h"
#include "error/result.h"
#include "ports/app_handle.h"
#include "runtime/runtime.h"

namespace auth {

template <class T>
using Task = boost::asio::awaitable<T>;

// The profile's service radius is kept within these bounds.
inline constexpr double kMinRadiusKm = 10.0;
inline constexpr double kMaxRadiusKm = 200.0;

// Refusal of an account that is not a provider account.
inline constexpr std::string_view kClientAccountText = "To konto jest kontem klienta. Zaloguj się kontem dostawcy.";

// Installs a freshly issued token set: token slot (new epoch), credential
// store, profile ("/api/v1/me"), provider check, service radius (clamped,
// persisted), AuthState, "auth:changed". Returns the new AuthState;
// Unauthorized once a later sign-in or a sign-out has superseded it.
Task<Result<config::AuthState>> apply_session(app::AppHandle app, config::SharedState state, config::TokenState token);

// Signs out locally: token slot emptied (new epoch), AuthState reset,
// credential-store entries deleted. Emits nothing; cannot fail.
void clear_session(const config::SharedState& state);

// Renews the token set when fewer than 300 seconds are left. Unauthorized
// without a session.
Task<Status> ensure_fresh_token(config::SharedState state);

// Exchanges the slot's refresh token for a new token set and stores it (see
// the session epoch above). Unauthorized without a session. Writes nothing
// to the credential store, emits nothing.
Task<Status> refresh_id_token(config::SharedState state);

// Restores a stored session: signed-out AuthState when nothing is stored;
// otherwise placeholder, renewal and apply_session.
Task<Result<config::AuthState>> restore_session(app::AppHandle app, config::SharedState state);

// restore_session, and on failure the warning "restore session: {}" and the
// event "app:error" with the error's user text. Never retried.
Task<void> session_restore_task(app::AppHandle app, config::SharedState state);

// The setup step's one call: installs the marketplace client's 401 renewal
// hook (install_token_refresher) and starts session_restore_task detached on
// `runtime`. `app`'s services must outlive the task.
void start_session_restore(app::Runtime& runtime, app::AppHandle app, config::SharedState state);

// Plugs refresh_id_token into ApiClient's renewal on HTTP 401.
void install_token_refresher();

// E-mail and password sign-in: configuration, identity service, then
// apply_session. E-mail and password are used exactly as given.
Task<Result<config::AuthState>> login_password(app::AppHandle app, config::SharedState state, std::string email,
                                               std::string password);

// The display name rule of the sign-in state (exposed for tests): "first
// last" trimmed when both names are present and one is not empty, else the
// profile's e-mail.
std::optional<std::string> display_name_of(const std::optional<std::string>& first_name,
                                           const std::optional<std::string>& last_name,
                                           const std::optional<std::string>& email);

double clamp_radius_km(double radius_km);

}  // namespace auth
