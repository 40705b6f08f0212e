/*
 * Reads, writes and deletes the session's three credential-store entries through one process-wide
 * SecretStore. That store is created lazily as the Secret Service store unless a test installs
 * another. Only access to the refresh token decides success; the e-mail and uid hints are read,
 * written and removed on a best-effort basis.
 */
#include "auth/credentials.h"

#include <mutex>

#include "auth/credentials_secret_service.h"
#include "build_config.h"

namespace auth {

namespace {

std::mutex g_mutex;
std::shared_ptr<SecretStore> g_store;  // guarded by g_mutex

// Open failures keep the store's text behind "Keyring: "; use failures get the advice to install a
// keyring.
AppError store_error(const StoreError& e) {
  if (e.stage == StoreError::Stage::Open) return AppError::msg("Keyring: " + e.text);
  return AppError::msg("Nie udało się użyć sejfu systemu (" + e.text +
                       "). Na Linuxie zainstaluj gnome-keyring lub kwallet.");
}

// A failed read gives an empty hint rather than an error, the same as a missing entry.
std::string read_hint(SecretStore& store, std::string_view user) {
  std::optional<std::string> value;
  if (store.read(user, value)) return {};
  return value.value_or(std::string());
}

}  // namespace

std::shared_ptr<SecretStore> secret_store() {
  std::lock_guard lock(g_mutex);
  // This also rebuilds the default store after set_secret_store(nullptr).
  if (!g_store) g_store = std::make_shared<SecretServiceStore>(BRV_APP_ID);
  return g_store;
}

void set_secret_store(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(g_mutex);
  g_store = std::move(store);
}

Result<std::optional<StoredSession>> load_refresh_token(SecretStore& store) {
  std::optional<std::string> token;
  if (std::optional<StoreError> e = store.read(kEntryRefreshToken, token)) return store_error(*e);
  // An empty stored token counts as no session, and the hints are then not read.
  if (!token || token->empty()) return std::optional<StoredSession>();
  StoredSession s;
  s.refresh_token = std::move(*token);
  s.email = read_hint(store, kEntryAccountEmail);
  s.uid = read_hint(store, kEntryUid);
  return std::optional<StoredSession>(std::move(s));
}

Result<std::optional<StoredSession>> load_refresh_token() { return load_refresh_token(*secret_store()); }

Status save_refresh_token(SecretStore& store, std::string_view refresh_token, std::string_view email,
                          std::string_view uid) {
  // On failure this returns before the hints are written, so no e-mail or uid is ever stored
  // without a token.
  if (std::optional<StoreError> e = store.write(kEntryRefreshToken, refresh_token)) return store_error(*e);
  (void)store.write(kEntryAccountEmail, email);
  (void)store.write(kEntryUid, uid);
  return error::ok_status();
}

Status save_refresh_token(std::string_view refresh_token, std::string_view email, std::string_view uid) {
  return save_refresh_token(*secret_store(), refresh_token, email, uid);
}

void clear_refresh_token(SecretStore& store) {
  (void)store.remove(kEntryRefreshToken);
  (void)store.remove(kEntryAccountEmail);
  (void)store.remove(kEntryUid);
}

void clear_refresh_token() { clear_refresh_token(*secret_store()); }

}  // namespace auth
