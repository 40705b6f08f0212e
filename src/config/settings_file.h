// settings.json in the per-user data directory: the start-up load and the
// store that every settings change ends with.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "config/state.h"
#include "error/result.h"
#include "json/reader.h"

namespace config {

inline constexpr std::string_view kSettingsFileName = "settings.json";
// Where a settings.json that could not be read whole is kept before it is replaced.
inline constexpr std::string_view kBadSettingsFileName = "settings.json.bad";
// The temporary files of a store: this prefix and six letters or digits.
inline constexpr std::string_view kTemporaryPrefix = ".settings.json.";

// Stores the PublicSettings of `settings` as `dir`/settings.json in the
// pretty form, through a temporary file that is flushed and renamed over the
// old one, so a crash leaves the old file or the new one, never a part. `dir`
// is not created. A failure carries the operating system's text (AppError
// Other; display() gives it alone).
Status persist_settings(const std::filesystem::path& dir, const AppSettings& settings);

// The values of a settings.json text over those of `settings`. False when the
// text does not read (invalid UTF-8 included); a value refused by its field's
// check keeps the value it had and is noted in `refused`.
bool read_settings_text(std::string_view text, AppSettings& settings, std::vector<json::Error>& refused);

// The start-up load, once, right after the state is created; nothing is
// reported to the user. A file that does not read is kept as
// settings.json.bad and the defaults take its place; a value that only fails
// its field's check (a refused base URL) gives way to its default alone, with
// a diagnostic warning, and the file is kept aside the same way. Temporary
// files that a killed store left behind (files::remove_temporaries) are
// removed first.
void load_persisted_settings(AppState& state);

}  // namespace config
