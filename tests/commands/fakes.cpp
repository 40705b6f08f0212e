/*
 * Counts the fake tray's locale refreshes, separately those made in English.
 */
#include "fakes.h"

#include "i18n/lang.h"

namespace fakes {

void Tray::refresh_locale() {
  ++refreshed;
  if (i18n::is_english()) ++english_refreshes;
}

}  // namespace fakes
