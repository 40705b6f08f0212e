/*
 * Tests the open_external command from register_core_commands by sending it a JSON argument object
 * with a quoted url through a dispatcher. The dispatcher is built over a runtime and a fake
 * desktop whose opener records each URL it receives. Allowed links must reach the opener byte for
 * byte and be answered with JSON null. Refused forms must be answered with a localized message and
 * never reach the opener. TearDown waits for the opener and puts the language back to Polish,
 * because one test switches it to English.
 */
#include <gtest/gtest.h>

#include "commands/core_commands.h"
#include "fakes.h"
#include "i18n/lang.h"
#include "json/text.h"

namespace {

using fakes::Answer;

class OpenExternal : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the desktop and the runtime exist before the
  // dispatcher takes them. A failed registration is only reported here, because ASSERT cannot
  // return from a constructor.
  OpenExternal() : rt(2), d(rt, desktop.handle()) { EXPECT_TRUE(commands::register_core_commands(d).ok()); }
  void TearDown() override {
    // Waits for the opener's work before the fixture goes away.
    desktop.opener.join();
    i18n::set_lang(i18n::Lang::Pl);
  }

  std::optional<Answer> open(const std::string& url) {
    // json::quoted escapes the URL into a JSON string, so quotes or backslashes in a test URL
    // cannot break the argument object.
    return fakes::call(d, "open_external", "{\"url\":" + json::quoted(url) + "}");
  }

  fakes::Desktop desktop;
  app::Runtime rt;
  commands::Dispatcher d;
};

TEST_F(OpenExternal, AllowedLinksGoToTheOpenerUnchanged) {
  const std::vector<std::string> urls = {
      "https://www.openstreetmap.org/?mlat=50.06&mlon=19.94#map=15/50.06/19.94",
      "https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=50.06,19.94;-33.5,151.2",
      "https://maps.example/maps?q=50.06,19.94",
      "https://żółw.example/ścieżka?q=zażółć",
      "http://example.com/path?q=a%20b",
      "HTTPS://EXAMPLE.COM",
      "mailto:driver@example.com",
      "tel:+48123456789",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    // A handled link is answered as a success whose JSON is null.
    EXPECT_EQ(open(url), (Answer{true, "null"}));
  }
  // The recorded calls match the list exactly and in order, so nothing is normalized: uppercase
  // HTTPS, percent escapes and non-ASCII hosts all pass as written.
  EXPECT_EQ(desktop.opener.calls(), urls);
}

TEST_F(OpenExternal, OtherSchemesAndFormsAreRefusedBeforeTheOpener) {
  // The refused set covers forms that would read as command-line options, schemes outside the four
  // allowed, a missing scheme, an empty host, an empty mailto, a blank inside the host and a
  // non-ASCII scheme.
  for (const char* url : {"file:///etc/passwd",
                          "-x",
                          "--help",
                          "javascript:alert(1)",
                          "smb://host/share",
                          "ftp://example.com",
                          "",
                          "example.com",
                          "http:///nohost",
                          "mailto:",
                          "x-scheme-handler:a",
                          "https://exa mple.com",
                          "data:text/html,hi",
                          "fiłe:///etc/passwd",
                          "file:///ścieżka"}) {
    SCOPED_TRACE(url);
    auto a = open(url);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a,
              (Answer{false,
                      json::quoted("Nie można otworzyć tego adresu: dozwolone są tylko linki http, "
                                   "https, mailto i tel.")}));
  }
  EXPECT_TRUE(desktop.opener.calls().empty());
  // The refusal follows the process language, and TearDown resets it to Polish.
  i18n::set_lang(i18n::Lang::En);
  EXPECT_EQ(
      open("file:///x"),
      (Answer{false, json::quoted("Cannot open this address: only http, https, mailto and tel links are allowed.")}));
}

TEST_F(OpenExternal, AnOpenerFailureIsAnsweredWithItsOwnText) {
  // The opener's own error text is passed to the page unchanged, as a quoted JSON string.
  desktop.opener.failure = "No application is registered as handling this file";
  EXPECT_EQ(open("https://example.com"),
            (Answer{false, json::quoted("No application is registered as handling this file")}));
}

TEST_F(OpenExternal, NeedsNoState) {
  // No state was registered with the dispatcher in this fixture.
  EXPECT_EQ(open("tel:112"), (Answer{true, "null"}));
}

}  // namespace
