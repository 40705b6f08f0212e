/*
 * Stores, looks up and clears one secret per user name in the desktop Secret Service through
 * libsecret's blocking password calls. Each public call first checks with open_service that the
 * service answers, and reports a failure there as Stage::Open. It then runs its lookup, store or
 * clear against the schema built once in the constructor, and reports libsecret errors as
 * Stage::Use. The schema's name points into service_'s buffer, so service_ must stay unchanged for
 * the store's lifetime. A nullopt result means success.
 */
#include "auth/credentials_secret_service.h"

#include <libsecret/secret.h>

#include "glib/ptr.h"

namespace auth {

namespace {

using Password = glib::Ptr<gchar, secret_password_free>;

// Uses a fixed text when libsecret set no error or set one without a message, so every StoreError
// carries a non-empty description.
std::string message_of(const glib::Error& error) { return error && error->message ? error->message : "unknown error"; }

// Connects to the Secret Service (libsecret keeps one shared proxy).
std::optional<StoreError> open_service() {
  glib::Error error;
  // The proxy is released again when `service` leaves scope; this call only answers whether a
  // connection can be made, so an unreachable service is reported as Stage::Open before any item
  // is touched.
  glib::Object<SecretService> service{secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, glib::out(error))};
  if (!service) return StoreError{StoreError::Stage::Open, message_of(error)};
  return std::nullopt;
}

}  // namespace

// Keeps the libsecret type out of the header. Value-initialisation zeroes the unused attribute
// slots and the remaining schema fields.
struct SecretServiceStore::Schema {
  SecretSchema value{};
};

SecretServiceStore::SecretServiceStore(std::string service)
    : service_(std::move(service)), schema_(std::make_unique<Schema>()) {
  SecretSchema& s = schema_->value;
  // The schema holds a raw pointer into service_. service_ is initialised before schema_ and is
  // not reassigned here, so the pointer stays valid.
  s.name = service_.c_str();
  s.flags = SECRET_SCHEMA_NONE;
  s.attributes[0].name = "service";
  s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
  s.attributes[1].name = "username";
  s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
  // The null name ends the attribute list, so exactly two attributes are matched.
  s.attributes[2].name = nullptr;
}

SecretServiceStore::~SecretServiceStore() = default;

std::optional<StoreError> SecretServiceStore::read(std::string_view user, std::optional<std::string>& secret) {
  // Cleared first so that every error return leaves no secret from an earlier call.
  secret.reset();
  if (auto e = open_service()) return e;
  const std::string name(user);
  glib::Error error;
  Password value{secret_password_lookup_sync(
      &schema_->value, nullptr, glib::out(error), "service", service_.c_str(), "username", name.c_str(), nullptr)};
  if (error) return StoreError{StoreError::Stage::Use, message_of(error)};
  // An absent item sets no error and returns null, so read succeeds with `secret` left empty.
  if (value) secret.emplace(value.get());
  return std::nullopt;
}

std::optional<StoreError> SecretServiceStore::write(std::string_view user, std::string_view secret) {
  if (auto e = open_service()) return e;
  const std::string name(user);
  const std::string value(secret);
  // For example, service "app" and user "refresh_token" give the label "app refresh_token".
  const std::string label = service_ + " " + name;
  glib::Error error;
  const gboolean ok = secret_password_store_sync(&schema_->value,
                                                 SECRET_COLLECTION_DEFAULT,
                                                 label.c_str(),
                                                 value.c_str(),
                                                 nullptr,
                                                 glib::out(error),
                                                 "service",
                                                 service_.c_str(),
                                                 "username",
                                                 name.c_str(),
                                                 nullptr);
  // Tests both the result and the error, so a false result without an error still fails, with the
  // fallback text.
  if (!ok || error) return StoreError{StoreError::Stage::Use, message_of(error)};
  return std::nullopt;
}

std::optional<StoreError> SecretServiceStore::remove(std::string_view user) {
  if (auto e = open_service()) return e;
  const std::string name(user);
  glib::Error error;
  const gboolean removed = secret_password_clear_sync(
      &schema_->value, nullptr, glib::out(error), "service", service_.c_str(), "username", name.c_str(), nullptr);
  if (error) return StoreError{StoreError::Stage::Use, message_of(error)};
  // Unlike read, a missing item counts as a failure here.
  if (!removed) return StoreError{StoreError::Stage::Use, "no matching entry"};
  return std::nullopt;
}

}  // namespace auth
