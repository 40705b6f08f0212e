/*
 * Bodies of the core commands: reading and storing the public settings, pulling the service radius
 * from the user's profile, and opening an outside link. Settings change only inside
 * state->settings.write, where they are also persisted. A failed persist is only logged, so the
 * reply still carries the new values. The radius goes through config::clamp_radius_km both when it
 * comes from the page and when it comes from the API. open_external checks the URL first, then
 * awaits the desktop URL opener through a callback turned into a task.
 */
#include "commands/core_commands.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "api/client.h"
#include "api/models/account.h"
#include "commands/reply.h"
#include "config/radius.h"
#include "config/settings_file.h"
#include "i18n/lang.h"
#include "json/text.h"
#include "runtime/callback.h"
#include "runtime/log.h"

namespace commands {
namespace {

std::string public_copy(const config::AppState& state) {
  // Every settings reply is this public view, read through settings.read.
  return state.settings.read([](const config::AppSettings& s) { return s.to_public().to_json(); });
}

void warn_persist(const Status& st) {
  if (!st.ok()) diag::warn("persist settings: " + st.error().display());
}

}  // namespace

Task<Reply> settings_get(Call c) { co_return public_copy(*c.state()); }

Task<Reply> settings_set(Call c, SettingsSetArgs a) {
  const config::SharedState state = c.state();
  config::PublicSettings p = std::move(a.settings);
  // The clamped value, not the page's, is what gets stored and what update_me receives.
  const double radius = config::clamp_radius_km(p.radius_km);
  p.radius_km = radius;

  const Status stored = state->settings.write([&](config::AppSettings& s) {
    s.apply_public(p);
    s.apply_env_secrets();
    // The interface language follows the stored setting at once.
    i18n::set_lang(i18n::lang_from_setting(s.language));
    return config::persist_settings(state->data_dir, s);
  });
  warn_persist(stored);

  c.app().tray.refresh_locale();

  // The profile is updated only when a token is present; a failed update is logged and the
  // settings reply still succeeds.
  const bool signed_in = state->token.read([](const config::TokenSlot& t) { return t.token.has_value(); });
  if (signed_in) {
    const api::ApiClient api(state);
    auto up = co_await api.update_me(radius);
    if (!up.ok()) diag::warn("sync service_radius_km: " + up.error().display());
  }
  co_return public_copy(*state);
}

Task<Reply> settings_sync_from_api(Call c) {
  const config::SharedState state = c.state();
  const api::ApiClient api(state);
  auto me = co_await api.me();
  // A failed request or a profile without a radius leaves the settings unchanged and returns them
  // as they are.
  if (!me.ok() || !me.value().service_radius_km) co_return public_copy(*state);

  const double radius = config::clamp_radius_km(*me.value().service_radius_km);
  co_return state->settings.write([&](config::AppSettings& s) {
    s.radius_km = radius;
    warn_persist(config::persist_settings(state->data_dir, s));
    return s.to_public().to_json();
  });
}

namespace {

// Bytes above 0x7F percent-encoded: a link with non-ASCII letters (a host or
// a path in Polish) is judged by its scheme and host like any other. Only
// this copy is checked; the opener receives the text unchanged.
std::string ascii_form(std::string_view url) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high nibble comes first, then the low one: byte 0xC5 becomes "%C5".
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> external_url_problem(std::string_view url) {
  const std::string checked = ascii_form(url);
  auto parsed = boost::urls::parse_uri(checked);
  bool allowed = false;
  if (parsed) {
    const boost::urls::url_view u = *parsed;
    switch (u.scheme_id()) {
      case boost::urls::scheme::http:
      case boost::urls::scheme::https:
        allowed = u.has_authority() && !u.encoded_host().empty();
        break;
      default:
        // Other schemes are compared ignoring case; mailto and tel need a non-empty path, so
        // "tel:" alone is refused.
        allowed = (json::ascii_iequals(u.scheme(), "mailto") || json::ascii_iequals(u.scheme(), "tel")) &&
                  !u.encoded_path().empty();
        break;
    }
  }
  if (allowed) return std::nullopt;
  return std::string(i18n::tr("Nie można otworzyć tego adresu: dozwolone są tylko linki http, https, mailto i tel.",
                              "Cannot open this address: only http, https, mailto and tel links are allowed."));
}

Task<Reply> open_external(Call c, OpenExternalArgs a) {
  const std::string url = std::move(a.url);
  if (auto problem = external_url_problem(url)) co_return AppError::msg(*problem);
  app::UrlOpener* opener = &c.app().opener;
  // Named, not temporaries inside the co_await: GCC 12 may destroy such
  // temporaries twice.
  auto start = [opener, url](std::function<void(Status)> done) { opener->open(url, std::move(done)); };
  auto opened = app::from_callback<Status>(std::move(start));
  Status st = co_await std::move(opened);
  // The opener's error message goes through utf8_lossy before it becomes the reply text.
  if (!st.ok()) co_return AppError::msg(json::utf8_lossy(st.error().message()));
  co_return null_reply();
}

Status register_core_commands(Dispatcher& d) {
  if (Status st = d.add("settings_get", settings_get); !st) return st;
  if (Status st = d.add("settings_set", settings_set); !st) return st;
  if (Status st = d.add("settings_sync_from_api", settings_sync_from_api); !st) return st;
  return d.add("open_external", open_external);
}

}  // namespace commands
