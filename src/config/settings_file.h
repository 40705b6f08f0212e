// settings.json in the per-user data directory: the start-up load and the
// store that every settings change ends with.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "config/settings.h"
#include "config/state.h"
#include "error/result.h"

namespace config {

inline constexpr std::string_view kSettingsFileName = "settings.json";
// Where a settings.json that could not be read is kept before it is replaced.
inline constexpr std::string_view kBadSettingsFileName = "settings.json.bad";

// Stores the PublicSettings of `settings` as `dir`/settings.json in the
// pretty form. The text goes to a new temporary file in `dir`, is flushed to
// disk and then renamed over the old file, so a reader sees the old file or
// the new one, never a part. `dir` is not created. A failure carries the
// operating system's text (AppError Other; display() gives it alone).
Status persist_settings(const std::filesystem::path& dir, const AppSettings& settings);

// The start-up load, once, right after the state is created: defaults, then
// the file (missing, unreadable, not UTF-8 or refused by the reader: the
// defaults; a file that exists but does not read is kept as
// settings.json.bad), then the environment, then APP_LANG, then the file is
// rewritten (a failure is dropped), then the settings go into the state with
// one non-blocking write attempt. Nothing is reported.
void load_persisted_settings(AppState& state);

namespace testing {
// Steps of persist_settings where a test can inject a failure.
enum class PersistStep { Create, Write, Sync, Rename };
// Returns an errno value to fail the step with, or 0 to let it run.
using PersistFault = std::function<int(PersistStep)>;
// Installs (or, with an empty function, removes) the fault hook.
void set_persist_fault(PersistFault fault);
}  // namespace testing

}  // namespace config
