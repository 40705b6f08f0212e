// Feeds arbitrary bytes to the settings reader, both as settings.json is read
// at start-up and as the "settings" argument of "settings_set" is read.
// Besides memory errors it checks that settings that read are stored as text
// that reads back, without a refused value, to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings_file.h"
#include "config/settings_reader.h"
#include "property.h"

namespace {

// The stored form of `settings` must read back to the same public settings.
void check_stored(const config::AppSettings& settings) {
  const std::string stored = json::write_pretty(settings.to_public());
  config::AppSettings again = config::AppSettings::defaults();
  std::vector<json::Error> refused;
  if (!config::read_settings_text(stored, again, refused) || !refused.empty())
    fuzz::fail("stored settings do not read");
  if (!(again.to_public() == settings.to_public())) fuzz::fail("settings change on a store and a load");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  config::AppSettings file = config::AppSettings::defaults();
  std::vector<json::Error> refused;
  if (config::read_settings_text(text, file, refused)) check_stored(file);

  const auto argument = config::read_public_settings(text, {.positions = false});
  if (argument.ok()) {
    config::AppSettings applied = config::AppSettings::defaults();
    applied.apply_public(argument.value());
    check_stored(applied);
  } else if (argument.error().describe().empty()) {
    fuzz::fail("argument refused without a description");
  }
  return 0;
}
