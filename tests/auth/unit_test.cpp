// The pure parts of the session and sign-in: expiry arithmetic, endpoints,
// identity-service requests and error mapping, credential-store entries over
// an in-memory store, PKCE and the redirect request.
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/clock.h"
#include "auth/credentials.h"
#include "auth/credentials_memory.h"
#include "auth/endpoints.h"
#include "auth/google.h"
#include "auth/identity.h"
#include "auth/session.h"
#include "config/radius.h"

namespace {

using Kind = AppError::Kind;
// kMax and kMin are the int64 bounds, used as the saturated results that parse_lifetime and the
// expiry arithmetic are expected to return.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// ---- expiry --------------------------------------------------------------

TEST(Expiry, LifetimeTextTable) {
  // Each case pairs a lifetime text with the seconds it should give. Only an optional single sign
  // followed by decimal digits that fit int64 is accepted. Anything else falls back to 3600,
  // including surrounding spaces, a letter O, exponent or hex form, a doubled sign, or a value one
  // past either bound.
  const struct {
    const char* text;
    std::int64_t lifetime;
  } cases[] = {
      {"3600", 3600},
      {"+60", 60},
      {"-5", -5},
      {"0", 0},
      {"", 3600},
      {"abc", 3600},
      {"+", 3600},
      {"-", 3600},
      {" 60", 3600},
      {"60 ", 3600},
      {"+-5", 3600},
      {"--5", 3600},
      {"6O", 3600},
      {"1e3", 3600},
      {"0x10", 3600},
      {"9223372036854775807", kMax},
      {"9223372036854775808", 3600},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", 3600},
      {"99999999999999999999999", 3600},
  };
  // The quoted text is streamed on failure so that an empty or space-padded case is still
  // recognisable in the output.
  for (const auto& c : cases) EXPECT_EQ(auth::parse_lifetime(c.text), c.lifetime) << '"' << c.text << '"';
}

// expires_at_from adds the parsed lifetime to now, and seconds_left subtracts now from the expiry;
// both clamp at the int64 bounds instead of wrapping. For example, kMax minus -1 would overflow
// but yields kMax.
TEST(Expiry, ArithmeticSaturatesInsteadOfOverflowing) {
  const std::int64_t now = 1'700'000'000;
  EXPECT_EQ(auth::expires_at_from(now, "3600"), now + 3600);
  EXPECT_EQ(auth::expires_at_from(now, "-5"), now - 5);
  EXPECT_EQ(auth::expires_at_from(now, "9223372036854775807"), kMax);
  // Starting from -now makes the sum with kMin fall below the int64 range, so the result must
  // clamp to kMin.
  EXPECT_EQ(auth::expires_at_from(-now, "-9223372036854775808"), kMin);
  EXPECT_EQ(auth::seconds_left(kMax, -1), kMax);
  EXPECT_EQ(auth::seconds_left(kMin, 1), kMin);
  // An unclamped case: 1'700'000'299 minus 1'700'000'000 leaves 299 seconds.
  EXPECT_EQ(auth::seconds_left(now + 299, now), 299);
}

// ---- endpoints -----------------------------------------------------------

TEST(Endpoints, EmulatorHostMovesOnlyTheIdentityCalls) {
  // public_endpoints is the baseline; every rejected emulator host below must give back exactly
  // this struct.
  const auth::Endpoints pub = auth::public_endpoints();
  EXPECT_EQ(pub.identity_accounts, "https://identitytoolkit.googleapis.com");
  EXPECT_EQ(pub.identity_token, "https://securetoken.googleapis.com");

  // A valid host:port rewrites only the two identity fields, to plain http with the host placed
  // before the public host name. The Google auth and token fields stay public.
  const auth::Endpoints emu = auth::endpoints_for_emulator("127.0.0.1:9099");
  EXPECT_EQ(emu.identity_accounts, "http://127.0.0.1:9099/identitytoolkit.googleapis.com");
  EXPECT_EQ(emu.identity_token, "http://127.0.0.1:9099/securetoken.googleapis.com");
  EXPECT_EQ(emu.google_auth, pub.google_auth);
  EXPECT_EQ(emu.google_token, pub.google_token);
  // The URL builders append their path to whatever base they get, so the emulator prefix carries
  // through to the full sign-in URL.
  EXPECT_EQ(auth::identity::password_sign_in_url(emu.identity_accounts, "k"),
            "http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k");
  // A bracketed IPv6 literal with a port is accepted as host:port.
  EXPECT_EQ(auth::endpoints_for_emulator("[::1]:9099").identity_token, "http://[::1]:9099/securetoken.googleapis.com");

  // Anything that is not a plain host:port leaves the public endpoints.
  for (const char* bad : {"",
                          "localhost",
                          "localhost:",
                          ":9099",
                          "host:0",
                          "host:70000",
                          "host:99a",
                          "evil.example/path:1",
                          "user@host:1",
                          "a b:1",
                          "http://h:1"})
    EXPECT_EQ(auth::endpoints_for_emulator(std::string_view(bad)), pub) << bad;
  // An absent value is treated the same as a rejected host.
  EXPECT_EQ(auth::endpoints_for_emulator(std::nullopt), pub);
}

// ---- identity-service requests --------------------------------------------

TEST(Identity, RequestsEncodeKeyAndTokenAsOneValue) {
  EXPECT_EQ(auth::identity::token_url("http://h/", "k&x=1 /"), "http://h/v1/token?key=k%26x%3D1%20%2F");
  // Letters, digits and - . _ ~ pass through unchanged; / + = are percent-encoded.
  EXPECT_EQ(auth::identity::refresh_body("a/b+c=-._~Z9"), "grant_type=refresh_token&refresh_token=a%2Fb%2Bc%3D-._~Z9");
  // The email is kept untrimmed, and the quote in the password is escaped for JSON.
  EXPECT_EQ(auth::identity::password_sign_in_body(" Ala@x.pl ", "p\"w"),
            R"({"email":" Ala@x.pl ","password":"p\"w","returnSecureToken":true})");
  // The id token is form-encoded inside the postBody value, so + becomes %2B, before that value is
  // placed in the JSON string.
  EXPECT_EQ(auth::identity::idp_sign_in_body("a.b+c"),
            R"({"postBody":"id_token=a.b%2Bc&providerId=google.com","requestUri":"http://localhost",)"
            R"("returnIdpCredential":true,"returnSecureToken":true})");
}

// Each message is wrapped in an error body sent with status 400. Only exact known codes map to
// their fixed texts, and several codes share one text. Anything else, such as a known code with a
// suffix, lowercase or an empty message, comes back as the raw message. Every case has
// Kind::Other.
TEST(Identity, ErrorCodesMapToTheirTexts) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"USER_DISABLED", "Konto zostało wyłączone."},
      {"TOKEN_EXPIRED", "Sesja wygasła. Zaloguj się ponownie."},
      {"INVALID_REFRESH_TOKEN", "Sesja wygasła. Zaloguj się ponownie."},
      {"EMAIL_NOT_FOUND", "Nieprawidłowy email lub hasło."},
      {"INVALID_PASSWORD", "Nieprawidłowy email lub hasło."},
      {"INVALID_LOGIN_CREDENTIALS", "Nieprawidłowy email lub hasło."},
      {"TOO_MANY_ATTEMPTS_TRY_LATER", "Zbyt wiele prób. Spróbuj później."},
      {"TOO_MANY_ATTEMPTS_TRY_LATER : Access blocked", "TOO_MANY_ATTEMPTS_TRY_LATER : Access blocked"},
      {"invalid_password", "invalid_password"},
      {"WEAK_PASSWORD", "WEAK_PASSWORD"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string body = std::string(R"({"error":{"code":400,"message":")") + c.message + R"(","errors":[]}})";
    const AppError e = auth::identity::map_firebase_err(400, body);
    EXPECT_EQ(e.kind(), Kind::Other) << c.message;
    EXPECT_EQ(e.message(), c.text) << c.message;
  }
  // A known code decides whatever the status.
  EXPECT_EQ(auth::identity::map_firebase_err(500, R"({"error":{"message":"USER_DISABLED"}})").kind(), Kind::Other);
}

// When the body is not JSON, has no error object, or its message is not a string, map_firebase_err
// defers to AppError::from_api with the same status and body. Both 503 and 400 are checked so that
// the status is shown to reach that mapping.
TEST(Identity, BodiesWithoutACodeGoThroughTheMarketplaceMapping) {
  for (const char* body :
       {"not json", "{}", R"({"error":null})", R"({"error":{}})", R"({"error":{"message":7}})", R"({"error":"x"})"}) {
    EXPECT_EQ(auth::identity::map_firebase_err(503, body), AppError::from_api(503, body)) << body;
    EXPECT_EQ(auth::identity::map_firebase_err(400, body), AppError::from_api(400, body)) << body;
  }
}

// A failed json::read carries a message naming the first missing field in backticks; the null
// email does not count as missing.
TEST(Identity, ReplyRecordsNameTheirMissingFields) {
  auto pw = json::read<auth::identity::PasswordSignInResponse>(
      R"({"idToken":"i","refreshToken":"r","expiresIn":"60","email":null})");
  ASSERT_FALSE(pw);
  EXPECT_EQ(pw.error().message, "missing field `localId`");

  // Unknown keys such as x are ignored; the failure comes only from the absent expires_in.
  auto rr = json::read<auth::identity::RefreshResponse>(R"({"id_token":"i","refresh_token":"r","x":[1,{}]})");
  ASSERT_FALSE(rr);
  EXPECT_EQ(rr.error().message, "missing field `expires_in`");

  // An IdpSignInResponse can also be read from a JSON array by position. Four elements are
  // accepted and email stays empty, but three fail with a length message that counts 5 elements.
  auto idp = json::read<auth::identity::IdpSignInResponse>(R"(["i","r","60","u"])");
  ASSERT_TRUE(idp);
  EXPECT_FALSE(idp.value().email);
  auto short_idp = json::read<auth::identity::IdpSignInResponse>(R"(["i","r","60"])");
  ASSERT_FALSE(short_idp);
  EXPECT_EQ(short_idp.error().message, "invalid length 3, expected struct IdpSignInResponse with 5 elements");

  // A field of the wrong type fails with a message containing "expected a string".
  auto g = json::read<auth::google::GoogleTokenResponse>(R"({"error":5})");
  ASSERT_FALSE(g);
  EXPECT_NE(g.error().message.find("expected a string"), std::string::npos);
}

// ---- credential-store entries ----------------------------------------------

using Stage = auth::StoreError::Stage;
using Op = auth::MemorySecretStore::Op;

// MemorySecretStore keeps entries in memory, can inject failures per entry, operation and stage,
// and logs each operation. This lets the credential functions run without a system keyring.
TEST(Credentials, SaveLoadClearRoundTrip) {
  auth::MemorySecretStore store;
  // An empty store loads as success holding no session, which is different from a store error.
  auto none = auth::load_refresh_token(store);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // save writes refresh_token, account_email and firebase_uid.
  ASSERT_TRUE(auth::save_refresh_token(store, "rt", "", "uid-1"));
  EXPECT_EQ(store.get("account_email"), "");  // written even when empty
  auto loaded = auth::load_refresh_token(store);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, (auth::StoredSession{"rt", "", "uid-1"}));

  // clear removes all three entries. The log shows a second clear on an empty store still attempts
  // the removals, ending with firebase_uid.
  auth::clear_refresh_token(store);
  EXPECT_TRUE(store.entries().empty());
  auth::clear_refresh_token(store);  // nothing stored: still fine
  EXPECT_EQ(store.log().back(), "remove firebase_uid");
}

// A refresh token that is stored but empty loads as no session, whatever the other entries hold.
TEST(Credentials, EmptyRefreshTokenCountsAsNone) {
  auth::MemorySecretStore store;
  store.put("refresh_token", "");
  store.put("account_email", "a@b.pl");
  auto loaded = auth::load_refresh_token(store);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

// A failed read of the email or uid, at either stage, leaves that field empty but still returns
// the session.
TEST(Credentials, HintsAreBestEffort) {
  auth::MemorySecretStore store;
  store.put("refresh_token", "rt");
  store.put("account_email", "a@b.pl");
  store.put("firebase_uid", "u");
  store.fail("account_email", Op::Read, Stage::Use, "locked");
  store.fail("firebase_uid", Op::Read, Stage::Open, "gone");
  auto loaded = auth::load_refresh_token(store);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, (auth::StoredSession{"rt", "", ""}));

  // heal drops the injected read failures, so the save phase starts from a working store apart
  // from its own failure. A failed email write does not fail save, and the uid is still written
  // after it.
  store.heal();
  store.fail("account_email", Op::Write, Stage::Use, "denied");
  ASSERT_TRUE(auth::save_refresh_token(store, "rt2", "x@y.pl", "u2"));
  EXPECT_EQ(store.get("refresh_token"), "rt2");
  EXPECT_EQ(store.get("firebase_uid"), "u2");
}

// Only the refresh-token entry decides the result. An Open failure is reported as "Keyring: " plus
// the store text. A Use failure gives the longer user-facing text with the store text in
// parentheses.
TEST(Credentials, RefreshTokenFailuresCarryTheStoreText) {
  const std::string use_text =
      "Nie udało się użyć sejfu systemu (no service). Na Linuxie zainstaluj gnome-keyring lub kwallet.";
  {
    auth::MemorySecretStore store;
    store.fail_all(Stage::Open, "no bus");
    auto loaded = auth::load_refresh_token(store);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), AppError::msg("Keyring: no bus"));
    // save maps the same Open failure to the same error.
    Status saved = auth::save_refresh_token(store, "secret-rt", "e", "u");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), AppError::msg("Keyring: no bus"));
  }
  {
    auth::MemorySecretStore store;
    store.fail("refresh_token", Op::Read, Stage::Use, "no service");
    store.fail("refresh_token", Op::Write, Stage::Use, "no service");
    auto loaded = auth::load_refresh_token(store);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), use_text);
    Status saved = auth::save_refresh_token(store, "secret-rt", "e", "u");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), use_text);
    // save stops at the failed refresh token, and its error text does not contain the token value.
    EXPECT_TRUE(store.entries().empty()) << "nothing else is written after a failed refresh token";
    EXPECT_EQ(saved.error().message().find("secret-rt"), std::string::npos);
  }
}

// A failed removal of refresh_token does not stop the other two removals, so only that entry
// remains.
TEST(Credentials, ClearGoesOnPastFailures) {
  auth::MemorySecretStore store;
  store.put("refresh_token", "rt");
  store.put("account_email", "e");
  store.put("firebase_uid", "u");
  store.fail("refresh_token", Op::Remove, Stage::Use, "denied");
  auth::clear_refresh_token(store);
  EXPECT_EQ(store.entries(), (std::map<std::string, std::string>{{"refresh_token", "rt"}}));
}

// ---- session helpers ---------------------------------------------------------

TEST(SessionRules, DisplayNameTable) {
  using O = std::optional<std::string>;
  // Both names present and not both empty give the two trimmed and joined with a space, or the
  // first alone when the last is empty. Trimming covers U+00A0 and U+3000, and the emptiness check
  // is on the untrimmed text, so " " with "" gives "". A missing name or two empty names fall back
  // to the email, or nullopt without one.
  const struct {
    O first, last, email, expected;
  } cases[] = {
      {"Jan", "Kowalski", "j@k.pl", "Jan Kowalski"},
      {"Jan", "", "j@k.pl", "Jan"},
      {"", "", "j@k.pl", "j@k.pl"},
      {"Jan", std::nullopt, "j@k.pl", "j@k.pl"},
      {std::nullopt, "Kowalski", "j@k.pl", "j@k.pl"},
      {" ", "", "j@k.pl", ""},
      {"\u00a0Ewa", "Nowak\u3000", std::nullopt, "Ewa Nowak"},
      {"", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auth::display_name_of(c.first, c.last, c.email), c.expected)
        << c.first.value_or("<none>") << "|" << c.last.value_or("<none>");
}

// clamp_radius_km keeps values within 10 to 200 km. For example, 5 and -1 become 10, 250 becomes
// 200, and 37.5 is unchanged.
TEST(SessionRules, RadiusClamp) {
  const std::pair<double, double> cases[] = {{5, 10}, {250, 200}, {10, 10}, {200, 200}, {37.5, 37.5}, {-1, 10}};
  for (auto [in, out] : cases) EXPECT_EQ(config::clamp_radius_km(in), out) << in;
}

// ---- Google helpers ----------------------------------------------------------

TEST(GooglePkce, KnownVectorAndShapes) {
  // RFC 7636, appendix B.
  EXPECT_EQ(auth::google::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // base64url uses - and _ for the 62nd and 63rd symbols and drops padding. One, two and three
  // input bytes give 2, 3 and 4 characters.
  EXPECT_EQ(auth::google::base64url(std::string("\xfb\xff", 2)), "-_8");
  EXPECT_EQ(auth::google::base64url("f"), "Zg");
  EXPECT_EQ(auth::google::base64url("fo"), "Zm8");
  EXPECT_EQ(auth::google::base64url("foo"), "Zm9v");

  // url_safe accepts only the base64url alphabet.
  auto url_safe = [](const std::string& s) {
    return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
  };
  std::set<std::string> seen;
  // Twenty rounds check the sizes: a 43-character verifier (32 bytes), a 22-character state (16
  // bytes) and a 43-character challenge, the size of a 32-byte digest. They also check that no
  // value repeats across verifiers and states together.
  for (int i = 0; i < 20; ++i) {
    auto v = auth::google::pkce_verifier();
    auto s = auth::google::random_state();
    // Both generators return a result that can be empty, so each is checked before it is
    // dereferenced.
    ASSERT_TRUE(v && s);
    EXPECT_EQ(v->size(), 43u);
    EXPECT_EQ(s->size(), 22u);
    EXPECT_EQ(auth::google::pkce_challenge(*v).size(), 43u);
    EXPECT_TRUE(url_safe(*v) && url_safe(*s));
    EXPECT_TRUE(seen.insert(*v).second && seen.insert(*s).second);
  }
}

// Parameters come in a fixed order. The client id and redirect URI are percent-encoded, while the
// state's - _ ~ pass through. The method is always S256 and the prompt select_account.
TEST(GoogleRequests, AuthorisationUrlAndTokenBody) {
  EXPECT_EQ(
      auth::google::authorization_url("https://accounts.example/", "id 1.apps", "http://127.0.0.1:4567", "st-_~", "ch"),
      "https://accounts.example/o/oauth2/v2/auth?client_id=id%201.apps"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4567&response_type=code&scope=openid%20email%20profile"
      "&state=st-_~&code_challenge=ch&code_challenge_method=S256&prompt=select_account");
  // An empty secret adds no client_secret parameter, while a non-empty one is encoded and appended
  // last. An empty code still yields "code=".
  EXPECT_EQ(auth::google::token_request_body("4/0A b", "cid", "http://127.0.0.1:1", "ver", ""),
            "code=4%2F0A%20b&client_id=cid&redirect_uri=http%3A%2F%2F127.0.0.1%3A1&grant_type=authorization_code"
            "&code_verifier=ver");
  EXPECT_EQ(auth::google::token_request_body("", "cid", "r", "v", "s&t"),
            "code=&client_id=cid&redirect_uri=r&grant_type=authorization_code&code_verifier=v&client_secret=s%26t");
}

// When the body is not a readable token reply (not JSON, or error is not a string), error becomes
// "http " plus the status and the description holds the raw body. A readable body without fields,
// such as {}, comes back with no error even for status 500.
TEST(GoogleRequests, TokenReplyFallsBackToTheHttpForm) {
  auto plain = auth::google::read_token_reply(400, "bad");
  EXPECT_EQ(plain.error, "http 400");
  EXPECT_EQ(plain.error_description, "bad");
  std::string long_body;
  // Each ż is two bytes in UTF-8, so the body is 600 bytes, which is over the length where the
  // description is cut.
  for (int i = 0; i < 300; ++i) long_body += "ż";
  auto cut = auth::google::read_token_reply(502, long_body);
  EXPECT_EQ(cut.error_description->size(), 400u);  // 200 two-byte characters
  auto numeric = auth::google::read_token_reply(401, R"({"error":1})");
  EXPECT_EQ(numeric.error, "http 401");
  auto readable = auth::google::read_token_reply(500, "{}");
  EXPECT_FALSE(readable.error);
  EXPECT_FALSE(readable.id_token);
}

// judge_redirect reads the request line of what the browser sent. answer says whether the fixed
// page is sent back, and code holds the decoded code or an error. The last state value wins, +
// decodes to a space, and a fragment is dropped. An error parameter outranks a matching state, and
// a state mismatch is reported before a missing code. A target that fails URL parsing gives answer
// false with the parser's text.
TEST(GoogleRedirect, RequestsAndTheirVerdicts) {
  // The state must match exactly, case included, as the s7ate case shows.
  const std::string st = "S7ate";
  const struct {
    std::string received;
    bool answer;
    std::optional<std::string> code;  // none: failure text below
    std::string failure;
  } cases[] = {
      {"GET /?state=S7ate&code=4%2F0Ab HTTP/1.1\r\nHost: x\r\n\r\n", true, "4/0Ab", ""},
      {"GET /?code=a+b&state=S7ate HTTP/1.1\r\n", true, "a b", ""},
      {"GET /?state=x&state=S7ate&code=c HTTP/1.1\r\n", true, "c", ""},
      {"GET /?state=S7ate&code= HTTP/1.1\r\n", true, "", ""},
      {"GET /?state=S7ate&code=c#frag HTTP/1.1", true, "c", ""},
      {"GET /?state=S7ate&code=c", true, "c", ""},  // a request line split across segments
      {"GET / HTTP/1.1\r\n", true, std::nullopt, "Nieprawidłowy state OAuth (możliwy CSRF)."},
      {"GET /?code=c HTTP/1.1\r\n", true, std::nullopt, "Nieprawidłowy state OAuth (możliwy CSRF)."},
      {"GET /?state=s7ate&code=c HTTP/1.1\r\n", true, std::nullopt, "Nieprawidłowy state OAuth (możliwy CSRF)."},
      {"GET /?error=access_denied HTTP/1.1\r\n", true, std::nullopt, "Google OAuth: access_denied"},
      {"GET /?error=a%20b&state=S7ate&code=c HTTP/1.1\r\n", true, std::nullopt, "Google OAuth: a b"},
      {"GET /?state=S7ate HTTP/1.1\r\n", true, std::nullopt, "Brak kodu autoryzacji z Google."},
      {"GET\r\n", true, std::nullopt, "Nieprawidłowy state OAuth (możliwy CSRF)."},
      {"GET\u00a0/?state=S7ate&code=c\u3000HTTP/1.1\r\n", true, "c", ""},
      {"GET :99999/?state=S7ate&code=c HTTP/1.1\r\n", false, std::nullopt, "invalid port number"},
      {"GET :x HTTP/1.1\r\n", false, std::nullopt, "invalid port number"},
      {"GET .5?state=S7ate&code=c HTTP/1.1\r\n", false, std::nullopt, "invalid IPv4 address"},
      {"GET <x>/ HTTP/1.1\r\n", false, std::nullopt, "invalid domain character"},
      {"GET @/?state=S7ate&code=c HTTP/1.1\r\n", false, std::nullopt, "empty host"},
      {"GET @evil.example/?state=S7ate&code=c HTTP/1.1\r\n", true, "c", ""},
  };
  // When a code is expected but missing, the unexpected error message is printed to show why.
  for (const auto& c : cases) {
    auth::google::RedirectVerdict v = auth::google::judge_redirect(c.received, st);
    EXPECT_EQ(v.answer, c.answer) << c.received;
    if (c.code) {
      ASSERT_TRUE(v.code) << c.received << " -> " << v.code.error().message();
      EXPECT_EQ(*v.code, *c.code) << c.received;
    } else {
      ASSERT_FALSE(v.code) << c.received;
      EXPECT_EQ(v.code.error(), AppError::msg(c.failure)) << c.received;
    }
  }
}

TEST(GoogleRedirect, BrowserAnswerIsTheFixedPage) {
  // The page is a fixed 293-byte HTTP response whose body after the blank line is 215 bytes,
  // leaving 74 header bytes plus the 4-byte separator.
  EXPECT_EQ(auth::google::kBrowserAnswer.size(), 293u);
  // Adding the four bytes of the header-ending CRLFCRLF gives the offset where the body starts.
  const auto body_at = auth::google::kBrowserAnswer.find("\r\n\r\n") + 4;
  EXPECT_EQ(auth::google::kBrowserAnswer.size() - body_at, 215u);
}

}  // namespace
