/*
 * Turns messages posted by the page into checked calls, and builds the fixed-text page calls,
 * event records and JSON failure strings sent back. Incoming text is checked for UTF-8 and shape
 * before use; outgoing text is made valid UTF-8 or quoted as JSON.
 */
#include "shell/bridge_protocol.h"

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "json/text.h"
#include "json/writer.h"

namespace shell {

bool is_own_uri(std::string_view uri) {
  // The origin followed by a path; "brv://localhost.evil/" or
  // "brv://localhost@x/" do not count.
  return uri.starts_with(kOrigin) && uri.size() > kOrigin.size() && uri[kOrigin.size()] == '/';
}

bool navigation_allowed(std::string_view uri) { return is_own_uri(uri); }

std::optional<IncomingCall> parse_call(std::string_view message) {
  if (!json::is_valid_utf8(message)) return std::nullopt;
  // The depth-bounded reader: the arguments are written back to text below,
  // and writing a value nested without bound would exhaust the stack.
  json::Expected<nlohmann::json> parsed = json::read<nlohmann::json>(message);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  const nlohmann::json& v = parsed.value();
  auto id = v.find("id");
  auto cmd = v.find("cmd");
  auto args = v.find("args");
  if (id == v.end() || cmd == v.end() || args == v.end()) return std::nullopt;
  // Both integer kinds are accepted, then bounded to 1..2^31-1, so the cast to uint32 below keeps
  // the value: 0 and 2147483648 are refused.
  if (!id->is_number_unsigned() && !id->is_number_integer()) return std::nullopt;
  const auto raw_id = id->get<std::int64_t>();
  if (raw_id < 1 || raw_id > 0x7fffffff) return std::nullopt;
  if (!cmd->is_string() || !args->is_object()) return std::nullopt;
  IncomingCall call;
  call.id = static_cast<std::uint32_t>(raw_id);
  call.cmd = cmd->get<std::string>();
  // The arguments are re-serialized as compact text rather than kept as the original slice of the
  // message.
  call.args_json = json::dump(*args);
  return call;
}

PageCall resolve_call(std::uint32_t id, bool ok, std::string_view json) {
  return PageCall{
      "window.__brv.resolve(id, ok === 1, json);", {{"id", id}, {"ok", ok ? 1 : 0}}, json::utf8_lossy(json)};
}

PageCall callback_call(std::uint32_t callback_id, std::string_view json) {
  return PageCall{"window.__brv.callback(callbackId, json);", {{"callbackId", callback_id}}, json::utf8_lossy(json)};
}

std::string event_record(std::string_view event, std::uint64_t listener_id, std::string_view payload_json) {
  json::Writer w;
  // The payload is spliced in unchecked, so callers must pass JSON text already.
  w.begin_object().key("event").string(event).key("id").u64(listener_id).key("payload").raw(payload_json).end_object();
  return w.take();
}

std::string not_found_json(std::string_view name) {
  std::string text = "Command ";
  text.append(name);
  text.append(" not found");
  // The whole sentence becomes one JSON string literal, with `name` escaped inside it.
  return json::quoted(text);
}

std::string error_json(std::string_view text) { return json::quoted(text); }

}  // namespace shell
