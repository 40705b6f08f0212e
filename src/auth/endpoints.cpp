/*
 * Works out the base URLs for the sign-in calls. These are fixed public HTTPS origins, or the same
 * origins with the two identity bases moved to a local emulator named by an environment variable.
 * A process-wide override, kept in a mutex-guarded global, takes precedence over both. The
 * variable is read again on every endpoints() call, so a change takes effect at the next call.
 */
#include "auth/endpoints.h"

#include <cstdlib>
#include <mutex>

namespace auth {

namespace {

std::mutex g_mutex;
std::optional<Endpoints> g_override;  // guarded by g_mutex

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Splits at the last colon, so "[::1]:9099" keeps the IPv6 colons in the host. For
// "localhost:9099" the host is "localhost" and the port is "9099".
bool well_formed_host_port(std::string_view v) {
  const std::size_t colon = v.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = v.substr(0, colon);
  std::string_view port = v.substr(colon + 1);
  // With at most five digits the value stays far below overflow before the 1..65535 range check.
  if (port.empty() || port.size() > 5) return false;
  unsigned long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
        return false;
    return true;
  }
  for (char c : host)
    if (!host_char(c)) return false;
  return true;
}

}  // namespace

Endpoints public_endpoints() {
  return Endpoints{"https://" + std::string(kIdentityAccountsHost),
                   "https://" + std::string(kIdentityTokenHost),
                   "https://accounts.google.com",
                   "https://oauth2.googleapis.com"};
}

Endpoints endpoints_for_emulator(std::optional<std::string_view> emulator_host) {
  Endpoints e = public_endpoints();
  // A malformed value is ignored without any report, and the public endpoints are used.
  if (!emulator_host || !well_formed_host_port(*emulator_host)) return e;
  const std::string origin = "http://" + std::string(*emulator_host) + "/";
  e.identity_accounts = origin + std::string(kIdentityAccountsHost);
  e.identity_token = origin + std::string(kIdentityTokenHost);
  return e;
}

Endpoints endpoints() {
  {
    std::lock_guard lock(g_mutex);
    // Copied while the lock is held, so a concurrent set_endpoints cannot change the value
    // mid-copy.
    if (g_override) return *g_override;
  }
  const char* host = std::getenv(kEnvAuthEmulatorHost);
  return endpoints_for_emulator(host ? std::optional<std::string_view>(host) : std::nullopt);
}

void set_endpoints(std::optional<Endpoints> endpoints) {
  std::lock_guard lock(g_mutex);
  g_override = std::move(endpoints);
}

std::string endpoint_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += path;
  return url;
}

}  // namespace auth
