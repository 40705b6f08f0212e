/*
 * Adds graphics defaults for WebKit, GDK and the NVIDIA driver and, under an AppImage, an
 * LD_PRELOAD of the first system libwayland-client found, never changing a variable already
 * present. prepare_env works on an EnvMap snapshot and returns the names it added;
 * prepare_process_env builds that snapshot from getenv for the watched names, passes stat as the
 * existence test, then setenv's each returned name without overwriting.
 */
#include "desktop/env_prep.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace startup {

const std::vector<std::string> kWaylandClientPaths = {
    "/usr/lib/libwayland-client.so.0",
    "/usr/lib64/libwayland-client.so.0",
    "/usr/lib/x86_64-linux-gnu/libwayland-client.so.0",
    "/lib/x86_64-linux-gnu/libwayland-client.so.0",
    "/usr/lib/aarch64-linux-gnu/libwayland-client.so.0",
    "/lib/aarch64-linux-gnu/libwayland-client.so.0",
};

namespace {

struct Default {
  const char* name;
  const char* value;
};
constexpr Default kGraphicsDefaults[] = {
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
    {"__NV_DISABLE_EXPLICIT_SYNC", "1"},
    {"GDK_BACKEND", "x11"},
};

// Every variable prepare_env reads.
constexpr const char* kWatched[] = {
    "WEBKIT_DISABLE_DMABUF_RENDERER",
    "WEBKIT_DISABLE_COMPOSITING_MODE",
    "__NV_DISABLE_EXPLICIT_SYNC",
    "GDK_BACKEND",
    "APPIMAGE",
    "APPDIR",
    "LD_PRELOAD",
};

}  // namespace

std::vector<std::string> prepare_env(EnvMap& env, const ExistsFn& exists) {
  std::vector<std::string> set;
  for (const auto& d : kGraphicsDefaults) {
    // try_emplace inserts only an absent name, so a present empty value is kept.
    if (env.try_emplace(d.name, d.value).second) set.emplace_back(d.name);
  }
  const bool appimage = env.contains("APPIMAGE") || env.contains("APPDIR");
  if (appimage && !env.contains("LD_PRELOAD")) {
    // Paths are tried in list order; when none exists, LD_PRELOAD stays unset.
    for (const auto& path : kWaylandClientPaths) {
      if (exists(path)) {
        env.emplace("LD_PRELOAD", path);
        set.emplace_back("LD_PRELOAD");
        break;
      }
    }
  }
  return set;
}

void prepare_process_env() {
  EnvMap env;
  // Only kWatched names enter the snapshot, so that list must cover every name prepare_env
  // consults.
  for (const char* name : kWatched) {
    if (const char* v = std::getenv(name)) env.emplace(name, v);
  }
  const auto exists = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  };
  for (const auto& name : prepare_env(env, exists)) {
    ::setenv(name.c_str(), env.find(name)->second.c_str(), 0);
  }
}

}  // namespace startup
