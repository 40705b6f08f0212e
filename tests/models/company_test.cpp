// Address label and geocoder text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "api/models/company.h"

namespace m = api::models;

namespace {

using Opt = std::optional<std::string>;

// Each row sets the five optional parts and checks both strings. The label joins company, " — ",
// street, then postal code and city with a space. The geocoder text joins street, postal code,
// city and country with ", ". Absent, empty and blank parts are skipped, except that the country
// is appended as given, untrimmed, as " Niemcy " and "  " show.
TEST(ProviderAddressText, LabelAndSearchText) {
  struct C {
    const char* name;
    Opt company, street, postal, city, country;
    const char* label;
    const char* search;
  };
  // `none` is an absent part, unlike "", which is present but empty: an absent country gives
  // "Polska" in the geocoder text, while "" gives no country at all.
  const Opt none;
  const C cases[] = {
      {"all parts",
       "Opal",
       "Długa 5",
       "00-238",
       "Warszawa",
       none,
       "Opal — Długa 5, 00-238 Warszawa",
       "Długa 5, 00-238, Warszawa, Polska"},
      {"padded",
       " Opal ",
       "Długa 5",
       "00-238",
       " Warszawa ",
       none,
       "Opal — Długa 5, 00-238 Warszawa",
       "Długa 5, 00-238, Warszawa, Polska"},
      {"no company or street", none, none, "00-238", "Warszawa", none, "00-238 Warszawa", "00-238, Warszawa, Polska"},
      {"company only", "Opal", none, none, none, none, "Opal", "Polska"},
      {"blank company", "   ", "Długa 5", none, "Kraków", none, "Długa 5, Kraków", "Długa 5, Kraków, Polska"},
      {"nothing", none, none, none, none, none, "", "Polska"},
      {"empty country", none, none, none, none, "", "", ""},
      {"other country", none, "Długa 5", none, "Kraków", "Niemcy", "Długa 5, Kraków", "Długa 5, Kraków, Niemcy"},
      {"padded country", none, "Długa 5", none, "Kraków", " Niemcy ", "Długa 5, Kraków", "Długa 5, Kraków,  Niemcy "},
      // Unicode white space (no-break space, ideographic space, line separator) is trimmed too.
      {"unicode white space",
       "\u00A0Opal\u3000",
       "\u2028Długa 5\t",
       "",
       "\nKraków\u00A0",
       "  ",
       "Opal — Długa 5, Kraków",
       "Długa 5, Kraków,   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m::ProviderAddress a;
    a.company_name = c.company;
    a.street_with_number = c.street;
    a.postal_code = c.postal;
    a.city = c.city;
    a.country = c.country;
    EXPECT_EQ(a.display_line(), c.label);
    EXPECT_EQ(a.geocode_query(), c.search);
  }
}

// Only the two ends are trimmed, and only of Unicode white space: inner runs stay, U+200B
// survives, and an em space followed by a medium mathematical space trims to empty.
TEST(ProviderAddressText, TrimKeepsInnerSpaceAndOtherCharacters) {
  EXPECT_EQ(m::trim_white_space("  a  b \u200B"), "a  b \u200B");  // U+200B is not white space
  EXPECT_EQ(m::trim_white_space("\u2003\u205F"), "");
  // A multi-byte UTF-8 letter is left whole.
  EXPECT_EQ(m::trim_white_space("é"), "é");
}

}  // namespace
