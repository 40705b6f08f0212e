// The credential store of the desktop session: the Secret Service over
// D-Bus (gnome-keyring, KWallet's Secret Service interface, ...), through
// libsecret.
//
// Stored format (fixed; changing it loses every stored session):
//   schema name   the service name given to the constructor (the program
//                 passes the application identifier BRV_APP_ID)
//   attributes    "service"  = that service name (string)
//                 "username" = the entry's user name (string), e.g.
//                              "refresh_token"
//   collection    the default collection (the login keyring)
//   label         "{service} {username}"
//   secret        the entry's text, stored as text/plain
// One item per (service, username); writing replaces the item.
//
// Opening an entry connects to the Secret Service (failure: Stage::Open);
// reading, writing and deleting are Stage::Use failures. The calls block
// until the service answers; a locked collection makes the service prompt
// the user for its password.
#pragma once

#include <memory>
#include <string>

#include "auth/credentials.h"

namespace auth {

class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::string service);
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  std::optional<StoreError> read(std::string_view user, std::optional<std::string>& secret) override;
  std::optional<StoreError> write(std::string_view user, std::string_view secret) override;
  std::optional<StoreError> remove(std::string_view user) override;

 private:
  struct Schema;
  std::string service_;
  std::unique_ptr<Schema> schema_;
};

}  // namespace auth
