// The text that crosses between the page and the native side (see
// docs/bridge.md): incoming call messages, and the calls that hand answers
// and events back to the page. Pure functions, no toolkit.
//
// Answers and events reach the page as calls of a function whose text never
// changes, with the values as its arguments: no outside text is ever part of
// a script, and the script engine, which compiles each distinct script text
// once and keeps it, compiles two texts for the life of the page instead of
// one per answer (a list of a thousand requests is a megabyte of text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One call of an entry point of the page: `body` runs as a function whose
// arguments are the numbers, by name, then the text "json". The body is the
// same for every call of one entry point.
struct PageCall {
  std::string_view body;
  std::vector<std::pair<std::string_view, double>> numbers;
  std::string json;  // valid UTF-8: invalid sequences are replaced by U+FFFD
};

// window.__brv.resolve(id, ok, json); `ok` travels as the number 1 or 0,
// since a web view's function call takes numbers, texts and dictionaries only.
PageCall resolve_call(std::uint32_t id, bool ok, std::string_view json);

// window.__brv.callback(callbackId, json)
PageCall callback_call(std::uint32_t callback_id, std::string_view json);

// {"event":<name>,"id":<listener id>,"payload":<payload_json>}
std::string event_record(std::string_view event, std::uint64_t listener_id, std::string_view payload_json);

// The failure value (a JSON string) for a name no handler knows:
// "Command {} not found".
std::string not_found_json(std::string_view name);

// A failure value holding `text` as one JSON string.
std::string error_json(std::string_view text);

}  // namespace shell
