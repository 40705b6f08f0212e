// Process environment defaults applied by the entry point before any thread
// or toolkit call exists.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace startup {

// The variables that are present in the environment (an empty value is present).
using EnvMap = std::map<std::string, std::string, std::less<>>;
// True when `path` exists, following symbolic links.
using ExistsFn = std::function<bool(const std::string& path)>;

// Candidates for LD_PRELOAD under an AppImage, in the order they are tried.
extern const std::vector<std::string> kWaylandClientPaths;

// Applies the graphics defaults and the AppImage preload to `env`; returns the
// names it set, in the order they were set. Present variables are never changed.
std::vector<std::string> prepare_env(EnvMap& env, const ExistsFn& exists);

// The same on the real process environment (getenv/setenv, stat).
void prepare_process_env();

}  // namespace startup
