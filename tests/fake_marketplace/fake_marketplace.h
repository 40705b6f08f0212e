// A fake marketplace for tests and local trials: one loopback HTTP/1.1 and
// WebSocket server that stands in for the marketplace REST API, its live
// feed, the identity service (password sign-in, token renewal, sign-in with
// a Google ID token), Google's OAuth endpoints and the place search.
//
// SAFETY: the server binds 127.0.0.1 only. It serves made-up accounts and
// accepts any client; it must never listen on another interface.
//
// All paths live on one origin and do not collide, so every base URL of the
// program (marketplace, identity, secure token, Google, place search) can
// point at base_url().
//
// Served paths (when no scripted reply matches, see script()):
//   GET  /firebase-config                        identity-service web config
//   POST /v1/accounts:signInWithPassword?key=K   password sign-in
//   POST /v1/token?key=K                         token renewal (form body)
//   POST /v1/accounts:signInWithIdp?key=K        sign-in with a Google ID token
//   (the three identity paths also under "/identitytoolkit.googleapis.com"
//   and "/securetoken.googleapis.com", as the identity emulator's convention
//   has them: FIREBASE_AUTH_EMULATOR_HOST can point at this server)
//   GET  /o/oauth2/v2/auth?...                   Google consent: 302 to redirect_uri
//                                                with code and state
//   POST /token                                  Google code exchange (PKCE checked)
//   GET  /search?format=json&...&q=...           place search (Nominatim-style)
//   GET  /api/v1/websocket/connect               live feed (WebSocket upgrade)
//   every marketplace REST path under /api/v1 (me, service-requests, offers,
//   route-slots, delivery-clusters, provider/...), served from the fixture
//   and kept as in-memory state (creating a driver contact adds it, the online
//   switch sticks, a patched route slot changes its status, ...).
//
// Marketplace paths need "Authorization: Bearer <id token>" with an ID token
// that this server issued (sign-in, renewal, issue_id_token()) and that has not
// been revoked; otherwise 401 {"error":"unauthorized"}. set_accept_any_token(true)
// lifts that check. "/api/v1/auth/forgot-password" and "/firebase-config" need
// no token.
//
// Thread safety: every public method may be called from any thread while the
// server runs on its own thread. The constructor starts the server; the
// destructor stops it and closes every connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake {

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

// One request as the server received it.
struct RecordedRequest {
  std::uint64_t seq = 0;         // 1, 2, 3 ... in order of arrival
  std::uint64_t connection = 0;  // id of the TCP connection it came on
  std::string method;            // "GET", "POST", ...
  std::string target;            // raw request target, query included
  std::string path;              // target up to '?'
  std::string query;             // text after '?', empty when none
  std::vector<Header> headers;   // in the order received, names as sent
  std::string body;              // raw body bytes
  bool tls = false;
  std::chrono::steady_clock::time_point received_at;  // when it was read

  // Value of the first header with this name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // Percent-decoded value of a query parameter ('+' is not a blank); the last
  // occurrence wins.
  std::optional<std::string> query_param(std::string_view name) const;
};

// A reply for script() / set_reply().
struct Reply {
  int status = 200;
  // Sent in this order. When no Content-Type is given and the body is not
  // empty, "Content-Type: application/json" is added. Content-Length is
  // always computed.
  std::vector<Header> headers;
  std::string body;
  // Wait this long before answering (other connections are served meanwhile).
  std::chrono::milliseconds delay{0};
  // Read the request, then never answer: the connection stays open until the
  // client closes it or the server stops.
  bool never_answer = false;
  // Read the request, then close the TCP connection without answering.
  bool close_without_reply = false;
  // When set, these exact bytes are written instead of a formatted response
  // (status, headers and body are ignored), then the connection is closed.
  std::optional<std::string> raw;

  static Reply make(int status, std::vector<Header> headers, std::string body) {
    Reply r;
    r.status = status;
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
  }
  // A JSON reply (Content-Type application/json) from JSON text or a value.
  static Reply json(int status, std::string body) { return make(status, {}, std::move(body)); }
  static Reply json(int status, const char* body) { return make(status, {}, body); }
  static Reply json(int status, const nlohmann::json& body) { return make(status, {}, body.dump()); }
  static Reply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8") {
    return make(status, {{"Content-Type", std::move(content_type)}}, std::move(body));
  }
  static Reply hang() {
    Reply r;
    r.never_answer = true;
    return r;
  }
  static Reply drop() {
    Reply r;
    r.close_without_reply = true;
    return r;
  }
  static Reply raw_bytes(std::string bytes) {
    Reply r;
    r.raw = std::move(bytes);
    return r;
  }
};

// A close frame received from a feed client.
struct FeedClose {
  std::uint16_t code = 0;  // 0 when the frame carried no code
  std::string reason;
};

// One accepted feed connection (the WebSocket upgrade succeeded).
struct FeedClient {
  std::uint64_t id = 0;         // 1, 2, 3 ... per accepted upgrade
  std::string target;           // handshake request target
  std::vector<Header> headers;  // handshake headers, in order
  std::chrono::steady_clock::time_point accepted_at;
  bool open = false;                      // still connected
  std::vector<std::string> pongs;         // payloads of pongs received
  std::vector<std::string> messages;      // text/binary frames received
  std::optional<FeedClose> client_close;  // close frame the client sent

  std::optional<std::string> header(std::string_view name) const;
};

// What the feed does right after an upgrade.
struct FeedBehaviour {
  bool close_after_upgrade = false;   // send a close frame at once
  bool drop_after_upgrade = false;    // close TCP without a close frame
  std::vector<std::string> greeting;  // text frames sent at once
  // When set, the server pings every interval with payload "keepalive".
  std::optional<std::chrono::milliseconds> ping_interval;
};

// Set fields one by one: GCC 12 warns (-Wmissing-field-initializers) on
// designated initializers that leave fields out.
struct Options {
  // 0 picks an ephemeral port.
  std::uint16_t port = 0;
  // Serve HTTPS/WSS with a certificate issued at run time by a fresh test CA
  // (see ca_pem()). The certificate names "localhost" and 127.0.0.1.
  bool tls = false;
  // With tls: the certificate names only "wrong-host.invalid" (signed by the
  // same CA), so host-name verification against 127.0.0.1/localhost fails.
  bool tls_wrong_host = false;
  // Fixture file to load at start. Empty: the built-in default fixture
  // (tests/fixtures/marketplace.json of the source tree). "-": none at all
  // (every unscripted path then answers 404, sign-in knows no accounts).
  std::string fixture_file;
};

class Marketplace {
 public:
  // Binds 127.0.0.1:<port> and starts serving on a thread of its own.
  // Throws std::runtime_error when the port cannot be bound or the fixture
  // cannot be read (this is a test tool: a failure here ends the test).
  explicit Marketplace(Options options = {});
  ~Marketplace();
  Marketplace(const Marketplace&) = delete;
  Marketplace& operator=(const Marketplace&) = delete;

  // ---- addresses -------------------------------------------------------
  std::uint16_t port() const;
  bool tls() const;
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>" (no trailing '/').
  std::string base_url() const;
  // base_url() with "localhost" as host (for host-name verification by name).
  std::string base_url_localhost() const;
  // "ws://127.0.0.1:<port>/api/v1/websocket/connect" (or wss://).
  std::string feed_url() const;

  // ---- TLS -------------------------------------------------------------
  // PEM of the test CA that issued the server certificate (empty without tls).
  std::string ca_pem() const;
  // Writes ca_pem() to path; false on failure.
  bool write_ca_file(const std::string& path) const;

  // ---- fixture and state ----------------------------------------------
  // Replaces all data (accounts, requests, offers, ...) and resets the state
  // built from it; issued tokens are dropped. Shape: see marketplace.json.
  void load_fixture(const nlohmann::json& fixture);
  // As load_fixture; false (and *error set) when the file is unreadable or not JSON.
  bool load_fixture_file(const std::string& path, std::string* error = nullptr);
  // The current data (the fixture with the changes requests made to it).
  nlohmann::json data() const;
  // Adds (or replaces, by "id") one service request in the detail shape of
  // "/api/v1/service-requests/{id}"; the list query then finds it too.
  void add_service_request(const nlohmann::json& request);
  // The API key that /firebase-config serves and the identity paths require.
  std::string api_key() const;

  // ---- tokens ----------------------------------------------------------
  // Issues an ID token (and a refresh token) for a fixture account as a
  // sign-in would; returns the ID token, empty when there is no such account.
  std::string issue_id_token(const std::string& email);
  // The refresh token issued together with that ID token (empty if unknown).
  std::string refresh_token_for(const std::string& id_token) const;
  // Makes every ID token issued so far invalid (the marketplace then answers
  // 401); refresh tokens stay valid, so a renewal succeeds.
  void revoke_id_tokens();
  // Makes every refresh token issued so far invalid (renewal then fails with
  // INVALID_REFRESH_TOKEN).
  void revoke_refresh_tokens();
  // Accept any bearer token on marketplace paths; it then acts as the first
  // provider account of the fixture.
  void set_accept_any_token(bool accept);
  // The lifetime text ("expiresIn" / "expires_in") of issued tokens; "3600"
  // by default.
  void set_token_lifetime(std::string seconds_text);
  // The Google account that the consent page signs in ("provider@example.com"
  // by default; any fixture account e-mail).
  void set_google_account(const std::string& email);

  // ---- scripting ---------------------------------------------------------
  // Queues replies for method + key; each matching request takes the next
  // one; when the queue is empty the normal handling resumes. The key is a
  // whole target when it holds '?' (matched exactly, query included),
  // otherwise a path (matched against the target up to '?'). An exact target
  // script is preferred over a path script. Scripting the feed path with a
  // non-101 reply refuses the upgrade with that reply.
  void script(const std::string& method, const std::string& key, std::vector<Reply> replies);
  // A reply used for every matching request (after any queued ones) until
  // clear_scripts().
  void set_reply(const std::string& method, const std::string& key, Reply reply);
  void clear_scripts();
  // Holds back the answer to the next request with this method and path
  // (query ignored): it is recorded and handled as usual, and its answer goes
  // out once release_held() is called after this hold. For putting
  // overlapping calls in a known order without timing.
  void hold_next(const std::string& method, const std::string& path);
  void release_held();

  // ---- recording -------------------------------------------------------
  // Every request received (also scripted, hung and failed ones, and feed
  // upgrade requests), in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // Only those with this method and path (query ignored); method "" = any.
  std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) const;
  std::size_t request_count() const;
  std::size_t count(const std::string& method, const std::string& path) const;
  void clear_requests();
  // Blocks until at least n requests were recorded, or timeout passes;
  // returns whether n were reached. (A synchronisation aid, not a timing test.)
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Number of TCP connections accepted so far.
  std::size_t connection_count() const;

  // ---- live feed -------------------------------------------------------
  void set_feed_behaviour(FeedBehaviour behaviour);
  std::vector<FeedClient> feed_clients() const;  // every accepted upgrade
  std::size_t open_feed_count() const;
  // Blocks until at least n upgrades were accepted in total, or timeout.
  bool wait_for_feed_clients(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Blocks until no feed connection is open (id 0) or feed client `id` is
  // closed, or timeout. A client that reconnects at once may never leave the
  // feed without an open connection: wait for the one that is to end.
  bool wait_for_feed_closed(std::uint64_t id = 0, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Blocks until feed client `id` recorded at least n pongs, or timeout.
  bool wait_for_pongs(std::uint64_t id, std::size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Blocks until feed client `id` sent at least n data frames, or timeout.
  bool wait_for_feed_messages(std::uint64_t id, std::size_t n,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Sends a text frame to every open feed connection (id 0) or to one.
  // Returns how many connections it was queued for.
  std::size_t feed_push(const std::string& text, std::uint64_t id = 0);
  std::size_t feed_push(const char* text, std::uint64_t id = 0) { return feed_push(std::string(text), id); }
  std::size_t feed_push(const nlohmann::json& message, std::uint64_t id = 0) { return feed_push(message.dump(), id); }
  std::size_t feed_ping(const std::string& payload, std::uint64_t id = 0);
  // Sends a close frame (code 1000 unless given; 0 = no code) and ends the
  // connection(s).
  std::size_t feed_close(std::uint16_t code = 1000, std::uint64_t id = 0);
  // Closes the TCP connection(s) without a close frame.
  std::size_t feed_drop(std::uint64_t id = 0);

  // Feed message builders with the shapes the marketplace sends.
  static nlohmann::json new_request_message(std::uint64_t request_id, double lat, double lng,
                                            const std::string& request_type, const std::string& description);
  static nlohmann::json request_updated_message(std::uint64_t request_id, const std::string& status);
  static nlohmann::json offer_accepted_message(std::uint64_t order_id, std::uint64_t offer_id);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Path of the default fixture in the source tree.
std::string default_fixture_path();

}  // namespace fake
