// The session's entries in the operating system's credential store.
//
// Three entries under the application identifier (BRV_APP_ID) as service:
//   "refresh_token"  the session's refresh token (must be written)
//   "account_email"  the account e-mail, possibly empty (best effort)
//   "firebase_uid"   the identity service's user id, possibly empty (best effort)
// A "refresh_token" entry holding an empty text counts as no entry.
//
// The store is reached through SecretStore; the program uses the Secret
// Service (credentials_secret_service.h), tests a MemorySecretStore
// (credentials_memory.h). There is deliberately no fallback to a file: when
// no credential store can be used, saving fails and the session is not kept.
//
// The calls are synchronous and block the calling task for the duration of
// the store access. Secrets never appear in an error text or a log line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"

namespace auth {

inline constexpr std::string_view kEntryRefreshToken = "refresh_token";
inline constexpr std::string_view kEntryAccountEmail = "account_email";
inline constexpr std::string_view kEntryUid = "firebase_uid";

// A failure of the store: while opening an entry (the store cannot be
// reached) or while using it. `text` is the store's own error text.
struct StoreError {
  enum class Stage { Open, Use };
  Stage stage = Stage::Use;
  std::string text;
};

// A credential store addressed by user name under one fixed service.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The entry's secret into `secret`, or nullopt when there is no entry.
  virtual std::optional<StoreError> read(std::string_view user, std::optional<std::string>& secret) = 0;
  // Creates or replaces the entry.
  virtual std::optional<StoreError> write(std::string_view user, std::string_view secret) = 0;
  // Deletes the entry; a missing entry may be reported as an error (callers
  // of remove() ignore failures).
  virtual std::optional<StoreError> remove(std::string_view user) = 0;
};

// What load_refresh_token() finds.
struct StoredSession {
  std::string refresh_token;  // never empty
  std::string email;          // empty when missing or unreadable
  std::string uid;            // empty when missing or unreadable

  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// The store in use: the one installed with set_secret_store(), else the
// Secret Service store of the application identifier.
std::shared_ptr<SecretStore> secret_store();
// Installs a store (tests); null restores the default.
void set_secret_store(std::shared_ptr<SecretStore> store);

// The stored session, nullopt when none is stored. Failures: Other
// "Keyring: {}" when the store cannot be opened, Other "Nie udało się użyć
// sejfu systemu ({}). Na Linuxie zainstaluj gnome-keyring lub kwallet." when
// the refresh token cannot be read.
Result<std::optional<StoredSession>> load_refresh_token(SecretStore& store);
Result<std::optional<StoredSession>> load_refresh_token();

// Writes the refresh token (must succeed, same failure texts as above; then
// nothing else is written), then the e-mail and the user id (even when
// empty; failures ignored).
Status save_refresh_token(SecretStore& store, std::string_view refresh_token, std::string_view email,
                          std::string_view uid);
Status save_refresh_token(std::string_view refresh_token, std::string_view email, std::string_view uid);

// Deletes the three entries in order, ignoring every failure.
void clear_refresh_token(SecretStore& store);
void clear_refresh_token();

}  // namespace auth
