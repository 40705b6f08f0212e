/*
 * Implements reading and updating payment preferences and reading the provider profile. The
 * payment commands pass through to the API client and return its answer as JSON, and the update
 * forwards only the flags the page set. provider_profile asks for the user record and then the
 * services profile, tolerates either one failing, and flattens both into one ProviderProfile.
 * Along the way the free-text lists are trimmed, so blank ones become absent.
 */
#include "commands/provider_commands.h"

#include <utility>

#include "api/client.h"
#include "api/models/company.h"

namespace commands {
namespace {

Task<Reply> payment_preferences_get(Call c) {
  auto prefs = co_await api::ApiClient(c.state()).payment_preferences_get();
  if (!prefs) co_return prefs.take_error();
  co_return json::write(*prefs);
}

Task<Reply> payment_preferences_set(Call c, PaymentPreferencesSetArgs a) {
  // Only the methods given are sent, so two changes of different methods
  // sent close together do not undo each other.
  api::models::PaymentPreferencesUpdate update;
  // Each value stays an optional, so a flag absent from the arguments stays absent in the update.
  update.accept_cash = a.accept_cash;
  update.accept_online = a.accept_online;
  update.accept_klarna = a.accept_klarna;
  auto prefs = co_await api::ApiClient(c.state()).payment_preferences_set(std::move(update));
  if (!prefs) co_return prefs.take_error();
  co_return json::write(*prefs);
}

// Trims white space: "  Daikin " gives "Daikin", while "   " or "" gives none, so blank and
// missing look the same to the page.
std::optional<std::string> trimmed_or_none(std::string_view text) {
  const std::string_view t = api::models::trim_white_space(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

ProviderProfile profile_of(const std::optional<api::models::MeUser>& me, const api::models::ProviderSpecialization& s) {
  ProviderProfile p;
  // An empty role string counts as no role, so the field is left absent rather than holding "".
  if (me && me->provider_role && !me->provider_role->empty()) p.provider_role = me->provider_role;
  p.propane_delivery = s.propane_delivery;
  p.solid_fuels_delivery = s.solid_fuels_delivery;
  p.lpg_autogas_delivery = s.lpg_autogas_delivery;
  p.cylinder_delivery = s.cylinder_delivery;
  p.heat_pump_service = s.heat_pump_service;
  p.heat_pump_installation = s.heat_pump_installation;
  p.boiler_service = s.boiler_service;
  p.boiler_installation = s.boiler_installation;
  p.heating_system_service = s.heating_system_service;
  p.ac_service = s.ac_service;
  p.ac_installation = s.ac_installation;
  p.pv_service = s.pv_service;
  p.pv_installation = s.pv_installation;
  // The four free-text lists go through trimmed_or_none, while the certificate numbers below are
  // copied untrimmed.
  p.heat_pump_brands = trimmed_or_none(s.heat_pump_brands);
  p.solid_fuel_types = trimmed_or_none(s.solid_fuel_types);
  p.ac_brands = trimmed_or_none(s.ac_brands);
  p.pv_inverter_brands = trimmed_or_none(s.pv_inverter_brands);
  p.has_fgas_certificate = s.has_fgas_certificate;
  p.fgas_certificate_number = s.fgas_certificate_number;
  p.has_sep_certificate = s.has_sep_certificate;
  p.sep_certificate_number = s.sep_certificate_number;
  return p;
}

// Never fails: what cannot be fetched shows as empty on the settings screen.
Task<Reply> provider_profile(Call c) {
  const api::ApiClient api(c.state());
  // The two calls run one after the other, and the second is made even when the first fails.
  auto me = co_await api.me();
  auto services = co_await api.specializations();
  std::optional<api::models::MeUser> user;
  if (me) user = std::move(*me);
  // Used only when specializations fails; the reply then shows this default-constructed profile's
  // values.
  const api::models::ProviderSpecialization empty;
  co_return json::write(profile_of(user, services ? *services : empty));
}

}  // namespace

// Returns the status of the first failing registration, so later commands are not added.
Status register_provider_commands(Dispatcher& d) {
  if (Status s = d.add("payment_preferences_get", payment_preferences_get); !s) return s;
  if (Status s = d.add("payment_preferences_set", payment_preferences_set); !s) return s;
  return d.add("provider_profile", provider_profile);
}

}  // namespace commands
