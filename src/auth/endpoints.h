// Where the sign-in calls go: the identity service and Google's OAuth 2.0
// endpoints. The marketplace itself is addressed by the settings' base URL.
//
// Each base is an origin, optionally with a path prefix, without a trailing
// "/"; a call's URL is the base followed by its fixed path.
//
// FIREBASE_AUTH_EMULATOR_HOST ("host:port"), when set and well-formed, sends
// the identity service's calls (password sign-in, sign-in with a Google ID
// token, token renewal) to a local emulator at
// "http://host:port/<public host name>" (the emulator's own convention). The
// HTTP client accepts plain http only for loopback hosts, so the variable
// cannot send a password in clear text across a network. Google's endpoints
// are not affected.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace auth {

inline constexpr const char* kEnvAuthEmulatorHost = "FIREBASE_AUTH_EMULATOR_HOST";

inline constexpr std::string_view kIdentityAccountsHost = "identitytoolkit.googleapis.com";
inline constexpr std::string_view kIdentityTokenHost = "securetoken.googleapis.com";

struct Endpoints {
  std::string identity_accounts;  // "/v1/accounts:signInWithPassword", "/v1/accounts:signInWithIdp"
  std::string identity_token;     // "/v1/token"
  std::string google_auth;        // "/o/oauth2/v2/auth"
  std::string google_token;       // "/token"

  friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

// The public HTTPS endpoints.
Endpoints public_endpoints();

// public_endpoints() with the identity bases moved to the emulator named by
// `emulator_host` when it is a well-formed "host:port" (a host of letters,
// digits, "." and "-", or a bracketed IPv6 address, and a decimal port);
// otherwise the public endpoints unchanged.
Endpoints endpoints_for_emulator(std::optional<std::string_view> emulator_host);

// The endpoints in force: the override installed with set_endpoints() when
// there is one, else endpoints_for_emulator() of the environment variable,
// read at each call.
Endpoints endpoints();

// Installs (or, with nullopt, removes) a process-wide override, e.g. loopback
// bases for tests.
void set_endpoints(std::optional<Endpoints> endpoints);

// `base` without its trailing "/" characters, followed by `path`.
std::string endpoint_url(std::string_view base, std::string_view path);

}  // namespace auth
