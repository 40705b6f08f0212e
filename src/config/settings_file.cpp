#include "config/settings_file.h"

#include <cstdio>
#include <string>
#include <vector>

#include "files/replace.h"
#include "i18n/lang.h"
#include "json/reader.h"
#include "json/text.h"
#include "runtime/log.h"

namespace config {
namespace {

// mkostemp's pattern, which the stores of earlier versions left behind too.
constexpr files::TempName kTemporary{.prefix = kTemporaryPrefix, .suffix = "", .mode = 0600};

}  // namespace

bool read_settings_text(std::string_view text, AppSettings& settings, std::vector<json::Error>& refused) {
  if (!json::is_valid_utf8(text)) return false;
  PublicSettings read = settings.to_public();
  if (json::read_into(text, read, {.refused = &refused})) return false;
  settings.apply_public(read);
  return true;
}

Status persist_settings(const std::filesystem::path& dir, const AppSettings& settings) {
  return files::replace_file(dir, kSettingsFileName, json::write_pretty(settings.to_public()), kTemporary);
}

void load_persisted_settings(AppState& state) {
  const std::filesystem::path file = state.data_dir / kSettingsFileName;
  // Another session of the same user may be storing settings in the same
  // folder meanwhile: only what is old enough to be a killed store's goes.
  files::remove_temporaries(state.data_dir, kTemporary);
  AppSettings settings = AppSettings::defaults();

  const files::FileText read = files::read_file(file);
  bool keep_aside = read.kind == files::ReadKind::Unreadable;
  if (read.kind == files::ReadKind::Ok) {
    std::vector<json::Error> refused;
    if (!read_settings_text(read.text, settings, refused)) {
      keep_aside = true;
    } else {
      for (const json::Error& e : refused) {
        diag::warn(std::string(kSettingsFileName) + ": " + e.describe() + "; the default takes its place");
        keep_aside = true;
      }
    }
  }
  if (keep_aside) {
    // Keep the user's bytes before the rewrite replaces them.
    (void)::rename(file.c_str(), (state.data_dir / kBadSettingsFileName).c_str());
  }

  settings.apply_env_secrets();
  i18n::set_lang(i18n::lang_from_setting(settings.language));
  (void)persist_settings(state.data_dir, settings);
  (void)state.settings.try_set(std::move(settings));
}

}  // namespace config
