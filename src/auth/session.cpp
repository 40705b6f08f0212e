/*
 * Manages the signed-in session held in the shared AppState: the token slot with its epoch
 * counter, and the lasting effects of a sign-in. A password sign-in, or a restore of a stored
 * refresh token, ends in apply_in_new_epoch. That step installs the tokens under a new epoch,
 * saves the refresh token, loads the profile and, once it passes the provider check, sets the
 * radius, the AuthState and "auth:changed". Each lasting write goes through commit_if_current
 * under g_commit_mutex, so a sign-in that a newer epoch has superseded stops writing.
 * refresh_id_token works from a copy of the slot taken with its epoch and writes back only if that
 * epoch is unchanged.
 */
#include "auth/session.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "api/client.h"
#include "api/models/company.h"
#include "auth/clock.h"
#include "auth/credentials.h"
#include "auth/endpoints.h"
#include "auth/identity.h"
#include "config/radius.h"
#include "config/settings_file.h"
#include "json/text.h"
#include "runtime/log.h"

namespace auth {

namespace {

// The token set and its epoch, read together under one slot lock so the epoch truly belongs to
// that token set.
struct SlotCopy {
  config::TokenState token;
  std::uint64_t epoch = 0;
};

// Returns nullopt for an empty slot. The copy is made inside read, so no lock is held once the
// caller goes on to network calls.
std::optional<SlotCopy> copy_slot(const config::AppState& state) {
  return state.token.read([](const config::TokenSlot& slot) -> std::optional<SlotCopy> {
    if (!slot.token) return std::nullopt;
    return SlotCopy{*slot.token, slot.epoch};
  });
}

// Replaces the slot's content and starts a new session epoch; returns it.
std::uint64_t install_token(config::AppState& state, std::optional<config::TokenState> token) {
  // Each call advances the epoch, even when the slot is being emptied. For example, epoch 4
  // becomes 5 and 5 is returned, so any holder of 4 is now stale.
  return state.token.write([&](config::TokenSlot& slot) {
    slot.token = std::move(token);
    return ++slot.epoch;
  });
}

// Serialises the session's lasting effects (credential store, sign-in state,
// adopted radius, "auth:changed", sign-out) with the epoch check that allows
// them: once a later sign-in or a sign-out has started a new epoch, an
// earlier sign-in can no longer write anything, not even half-way through.
std::mutex g_commit_mutex;

// Runs `effect` while the slot is still in `epoch`; false when it is not.
template <class F>
bool commit_if_current(const config::AppState& state, std::uint64_t epoch, F&& effect) {
  // The epoch check and the effect run under the same mutex that clear_session takes, so a
  // sign-out cannot slip in between them.
  std::lock_guard lock(g_commit_mutex);
  if (state.token.read([](const config::TokenSlot& slot) { return slot.epoch; }) != epoch) return false;
  std::forward<F>(effect)();
  return true;
}

// clear_session with g_commit_mutex held.
void clear_session_locked(config::AppState& state) {
  // Emptying the slot first moves the epoch on, so pending commits of the old epoch fail before
  // the AuthState and the stored credentials are reset.
  install_token(state, std::nullopt);
  state.auth.set(config::AuthState{});
  clear_refresh_token();
}

config::AuthState build_auth_state(const api::models::MeUser& me, const config::TokenState& token) {
  config::AuthState a;
  a.logged_in = true;
  a.user_id = me.id;
  a.user_type = me.type;
  // The profile's e-mail wins; the e-mail carried with the token set is used only when the profile
  // has none.
  a.email = me.email ? *me.email : token.email;
  a.display_name = display_name_of(me.first_name, me.last_name, me.email);
  a.parent_provider_id = me.parent_provider_id;
  a.is_national = me.is_national;
  a.allow_employees = me.allow_employees;
  return a;
}

}  // namespace

std::optional<std::string> display_name_of(const std::optional<std::string>& first_name,
                                           const std::optional<std::string>& last_name,
                                           const std::optional<std::string>& email) {
  // Both names must be present. For example, "Ann" and "" join to "Ann ", which is trimmed to
  // "Ann". A missing last name, or two empty names, falls back to the e-mail.
  if (first_name && last_name && (!first_name->empty() || !last_name->empty())) {
    const std::string joined = *first_name + " " + *last_name;
    return std::string(api::models::trim_white_space(joined));
  }
  return email;
}

namespace {

// apply_session; `epoch` receives the session epoch this sign-in started.
Task<Result<config::AuthState>> apply_in_new_epoch(app::AppHandle app, config::SharedState state,
                                                   config::TokenState token, std::uint64_t& epoch) {
  // A later sign-in or a sign-out supersedes this one: from then on it
  // changes nothing and ends as Unauthorized, like a late renewal.
  epoch = install_token(*state, token);

  Status saved = error::ok_status();
  const bool current = commit_if_current(
      *state, epoch, [&] { saved = save_refresh_token(token.refresh_token, token.email, token.uid); });
  // Supersession is checked before the save result, so a superseded sign-in reports Unauthorized
  // even if saving also failed.
  if (!current) co_return AppError::unauthorized();
  if (!saved) co_return saved.take_error();

  // The profile request is made only after the slot already holds this sign-in's token set.
  api::ApiClient api(state);
  Result<api::models::MeUser> me = co_await api.me();
  if (!me) co_return me.take_error();

  if (me->type != "provider") {
    // A non-provider account wipes its own session only if it is still current; if it has already
    // been superseded, it leaves the newer session alone and ends as Unauthorized.
    if (!commit_if_current(*state, epoch, [&] { clear_session_locked(*state); })) co_return AppError::unauthorized();
    co_return AppError::msg(kClientAccountText);
  }

  // Built outside the commit so that the locked section only stores values.
  const config::AuthState auth = build_auth_state(*me, token);
  const bool installed = commit_if_current(*state, epoch, [&] {
    if (me->service_radius_km) {
      // The radius is clamped before storing and persisting it, so an out-of-range profile value
      // never reaches the settings.
      const double radius = config::clamp_radius_km(*me->service_radius_km);
      state->settings.write([&](config::AppSettings& s) {
        s.radius_km = radius;
        (void)config::persist_settings(state->data_dir, s);  // a failed write is ignored
      });
    }
    state->auth.set(auth);
    // The event is emitted inside the commit, so its order matches the order of the AuthState
    // writes.
    app.events.emit("auth:changed", auth.to_json());
  });
  if (!installed) co_return AppError::unauthorized();
  co_return auth;
}

// restore_session; `overtaken` tells whether its failure only means that a
// sign-in or a sign-out started meanwhile and took the session over.
Task<Result<config::AuthState>> restore(app::AppHandle app, config::SharedState state, bool& overtaken) {
  overtaken = false;
  Result<std::optional<StoredSession>> stored = load_refresh_token();
  if (!stored) co_return stored.take_error();
  // Nothing stored is not an error: the result is a signed-out AuthState.
  if (!*stored) co_return config::AuthState{};

  // The placeholder carries no ID token and expires_at 0, so the renewal below is what produces a
  // usable token set.
  config::TokenState placeholder;
  placeholder.refresh_token = std::move((*stored)->refresh_token);
  placeholder.uid = std::move((*stored)->uid);
  placeholder.email = std::move((*stored)->email);
  placeholder.expires_at = 0;
  std::uint64_t epoch = install_token(*state, std::move(placeholder));
  // Captures epoch by reference, because apply_in_new_epoch later replaces it with its own epoch.
  // For example, if restore holds epoch 3 and the user signs in (epoch 4), the renewal drops its
  // result with Unauthorized and overtaken becomes true.
  auto failed = [&](AppError e) -> Result<config::AuthState> {
    overtaken = e.kind() == AppError::Kind::Unauthorized &&
                state->token.read([](const config::TokenSlot& slot) { return slot.epoch; }) != epoch;
    return e;
  };

  if (Status renewed = co_await refresh_id_token(state); !renewed) co_return failed(renewed.take_error());

  std::optional<SlotCopy> current = copy_slot(*state);
  // The epoch is checked again because a sign-in or sign-out may have started after the renewal
  // stored its tokens.
  if (!current || current->epoch != epoch) co_return failed(AppError::unauthorized());
  Result<config::AuthState> applied = co_await apply_in_new_epoch(app, state, std::move(current->token), epoch);
  if (!applied) co_return failed(applied.take_error());
  co_return applied;
}

}  // namespace

Task<Result<config::AuthState>> apply_session(app::AppHandle app, config::SharedState state, config::TokenState token) {
  std::uint64_t epoch = 0;
  co_return co_await apply_in_new_epoch(std::move(app), std::move(state), std::move(token), epoch);
}

void clear_session(const config::SharedState& state) {
  std::lock_guard lock(g_commit_mutex);
  clear_session_locked(*state);
}

// Without a token set there is nothing to renew, so the result is Unauthorized. With at least
// kFreshnessMarginSeconds left, no network call is made; a restore placeholder, with expires_at 0,
// always falls below the margin.
Task<Status> ensure_fresh_token(config::SharedState state) {
  std::optional<std::int64_t> expires_at = state->token.read([](const config::TokenSlot& slot) {
    return slot.token ? std::optional<std::int64_t>(slot.token->expires_at) : std::nullopt;
  });
  if (!expires_at) co_return AppError::unauthorized();
  if (seconds_left(*expires_at, now_unix_seconds()) >= kFreshnessMarginSeconds) co_return error::ok_status();
  co_return co_await refresh_id_token(std::move(state));
}

Task<Status> refresh_id_token(config::SharedState state) {
  std::optional<SlotCopy> current = copy_slot(*state);
  if (!current) co_return AppError::unauthorized();

  api::ApiClient api(state);
  // The API key is fetched anew for every renewal.
  Result<api::models::FirebaseConfig> cfg = co_await api.firebase_config();
  if (!cfg) co_return cfg.take_error();

  std::string base = endpoints().identity_token;
  std::string key = cfg->apiKey;
  std::string refresh = current->token.refresh_token;
  Result<identity::RefreshResponse> reply =
      co_await identity::refresh_token(state->client, std::move(base), std::move(key), std::move(refresh));
  if (!reply) co_return reply.take_error();

  config::TokenState fresh;
  fresh.id_token = std::move(reply->id_token);
  // Each optional field of the reply falls back to the value from the copied token set.
  fresh.refresh_token = reply->refresh_token ? std::move(*reply->refresh_token) : current->token.refresh_token;
  fresh.uid = reply->user_id ? std::move(*reply->user_id) : current->token.uid;
  fresh.email = reply->email ? std::move(*reply->email) : current->token.email;
  fresh.expires_at = expires_at_from(now_unix_seconds(), reply->expires_in);

  const bool stored = state->token.write([&](config::TokenSlot& slot) {
    // The result is dropped if the slot was emptied or the epoch moved on since the copy, so a
    // late renewal cannot revive or overwrite a session.
    if (!slot.token || slot.epoch != current->epoch) return false;
    slot.token = std::move(fresh);
    return true;
  });
  if (!stored) co_return AppError::unauthorized();
  co_return error::ok_status();
}

Task<Result<config::AuthState>> restore_session(app::AppHandle app, config::SharedState state) {
  bool overtaken = false;
  co_return co_await restore(std::move(app), std::move(state), overtaken);
}

Task<void> session_restore_task(app::AppHandle app, config::SharedState state) {
  bool overtaken = false;
  Result<config::AuthState> restored = co_await restore(app, std::move(state), overtaken);
  // A restore that the user's own sign-in (or sign-out) overtook is no failure to report.
  if (restored || overtaken) co_return;
  diag::warn("restore session: " + restored.error().display());
  app.events.emit("app:error", json::quoted(restored.error().to_user()));
}

void install_token_refresher() {
  api::set_token_refresher(
      [](config::SharedState state) -> Task<Status> { return refresh_id_token(std::move(state)); });
}

void start_session_restore(app::Runtime& runtime, app::AppHandle app, config::SharedState state) {
  // The 401 hook is installed before the restore task starts, so requests made during the restore
  // can already renew the token set.
  install_token_refresher();
  runtime.spawn(session_restore_task(app, std::move(state)));
}

Task<Result<config::AuthState>> login_password(app::AppHandle app, config::SharedState state, std::string email,
                                               std::string password) {
  api::ApiClient api(state);
  Result<api::models::FirebaseConfig> cfg = co_await api.firebase_config();
  if (!cfg) co_return cfg.take_error();

  std::string base = endpoints().identity_accounts;
  std::string key = cfg->apiKey;
  // A copy is sent because the original e-mail is still needed as a fallback when the reply
  // carries none.
  std::string typed_email = email;
  Result<identity::PasswordSignInResponse> reply = co_await identity::sign_in_with_password(
      state->client, std::move(base), std::move(key), std::move(typed_email), std::move(password));
  if (!reply) co_return reply.take_error();

  config::TokenState token;
  token.id_token = std::move(reply->id_token);
  token.refresh_token = std::move(reply->refresh_token);
  token.uid = std::move(reply->local_id);
  token.email = reply->email ? std::move(*reply->email) : std::move(email);
  // expires_at is computed from the current time and the reply's expires_in decimal text.
  token.expires_at = expires_at_from(now_unix_seconds(), reply->expires_in);
  co_return co_await apply_session(app, std::move(state), std::move(token));
}

}  // namespace auth
