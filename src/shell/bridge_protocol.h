// The text that crosses between the page and the native side (see
// docs/bridge.md): incoming call messages, and the scripts that hand answers
// and events back to the page. Pure functions, no toolkit.
//
// Scripts never contain outside text verbatim: every value is written as a
// JavaScript string literal (JSON quoting plus U+2028, U+2029 and "<"
// escaped), so no answer or event payload can end the literal or the script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The scheme and origin the page is served from.
inline constexpr std::string_view kScheme = "brv";
inline constexpr std::string_view kOrigin = "brv://localhost";
inline constexpr std::string_view kStartUrl = "brv://localhost/";

// True when `uri` lies within our own origin ("brv://localhost/...").
bool is_own_uri(std::string_view uri);

// Whether the page may navigate a frame to `uri`: only within our own
// origin. "about:blank" and the like are refused too: a blank main frame
// would cut the page off from the bridge until a restart.
bool navigation_allowed(std::string_view uri);

// One call posted by the page: {"id": <1..2^31-1>, "cmd": <text>, "args": <object>}.
struct IncomingCall {
  std::uint32_t id = 0;
  std::string cmd;
  std::string args_json;  // the argument object as compact JSON text
};

// Reads a message posted by the page; nullopt for anything malformed
// (not JSON, not an object, id/cmd/args missing or of the wrong type).
std::optional<IncomingCall> parse_call(std::string_view message);

// `text` as a JavaScript string literal that is safe anywhere in a script.
std::string js_string_literal(std::string_view text);

// window.__brv.resolve(id, ok, "<json>")
std::string resolve_script(std::uint32_t id, bool ok, std::string_view json);

// window.__brv.callback(callbackId, "<json>")
std::string callback_script(std::uint32_t callback_id, std::string_view json);

// {"event":<name>,"id":<listener id>,"payload":<payload_json>}
std::string event_record(std::string_view event, std::uint64_t listener_id, std::string_view payload_json);

// The failure value (a JSON string) for a name no handler knows:
// "Command {} not found".
std::string not_found_json(std::string_view name);

// A failure value holding `text` as one JSON string.
std::string error_json(std::string_view text);

}  // namespace shell
