/*
 * Implements AppError. Every factory goes through the private constructor, which repairs invalid
 * UTF-8 and clips the message to kMaxMessageChars. from_api picks a Kind from the HTTP status and
 * a message from the body: a string "error", else a string "message" of a JSON object, else up to
 * 200 code points of the raw body, else the localized unknown-error text. to_user gives localized
 * text, display gives English log text, and to_json quotes to_user.
 */
#include "error/app_error.h"

#include <nlohmann/json.hpp>

#include "i18n/lang.h"
#include "json/reader.h"
#include "json/text.h"

namespace error {

AppError::AppError(Kind k, std::string_view text) : kind_(k) {
  std::string fixed;
  // `fixed` owns the repaired copy, so `text` stays valid until it is clipped.
  if (!json::is_valid_utf8(text)) text = fixed = json::utf8_lossy(text);
  message_ = json::clip_code_points(text, kMaxMessageChars);
}

AppError AppError::msg(std::string_view text) { return {Kind::Other, text}; }
// Unauthorized and NotFound carry no message; to_user and display show fixed texts for them.
AppError AppError::unauthorized() { return {Kind::Unauthorized, {}}; }
AppError AppError::not_found() { return {Kind::NotFound, {}}; }
AppError AppError::forbidden(std::string_view m) { return {Kind::Forbidden, m}; }
AppError AppError::validation(std::string_view m) { return {Kind::Validation, m}; }
AppError AppError::network(std::string_view m) { return {Kind::Network, m}; }
AppError AppError::server(std::string_view m) { return {Kind::Server, m}; }

// JSON failures are Other, not Network.
AppError AppError::from_json_error(std::string_view description) { return msg(description); }
AppError AppError::from_transport_error(std::string_view description) { return network(description); }
AppError AppError::reply_too_large() { return msg(i18n::reply_too_large()); }

AppError AppError::from_api(std::uint16_t status, std::string_view raw_body) {
  // Outside text: decode lossily before it is read. A reply body from the
  // HTTP client is valid already and is read where it lies.
  std::string fixed;
  const std::string_view body =
      json::is_valid_utf8(raw_body) ? raw_body : std::string_view(fixed = json::utf8_lossy(raw_body));
  std::string_view message;
  bool chosen = false;
  // The program's own strict reader: a byte-order mark, a second value or
  // nesting beyond its limit make the body "not JSON", like any other fault.
  const auto parsed = json::read<nlohmann::json>(body);
  if (parsed.ok() && parsed.value().is_object()) {
    const nlohmann::json& obj = parsed.value();
    // "error" wins over "message"; a non-string "error" falls through to "message".
    for (const char* key : {"error", "message"}) {
      const auto it = obj.find(key);
      if (it != obj.end() && it->is_string()) {
        // The view points into `parsed`, which outlives every use below.
        message = it->get_ref<const std::string&>();
        chosen = true;
        break;
      }
    }
  }
  // A non-JSON body such as an HTML page gives its first 200 code points; an empty body gives the
  // unknown-error text.
  if (!chosen) message = body.empty() ? i18n::unknown_error() : json::take_code_points(body, 200);
  switch (status) {
    case 400:
      return {Kind::Validation, message};
    case 401:
      // 401 and 404 drop the body's message.
      return unauthorized();
    case 403:
      return {Kind::Forbidden, message};
    case 404:
      return not_found();
    default:
      // 500 and above are Server; any other status, such as 409, is Other.
      return {status >= 500 ? Kind::Server : Kind::Other, message};
  }
}

std::string AppError::to_user() const {
  switch (kind_) {
    case Kind::Unauthorized:
      return std::string(i18n::session_expired());
    case Kind::NotFound:
      return std::string(i18n::resource_not_found());
    case Kind::Network:
      return i18n::no_connection(message_);
    case Kind::Server:
      return i18n::server_error(message_);
    case Kind::Other:
    case Kind::Forbidden:
    // Other, Forbidden and Validation show the carried message unchanged.
    case Kind::Validation:
      break;
  }
  return message_;
}

// Not localized, so log lines read the same whatever APP_LANG is.
std::string AppError::display() const {
  switch (kind_) {
    case Kind::Other:
      return message_;
    case Kind::Unauthorized:
      return "unauthorized";
    case Kind::Forbidden:
      return "forbidden: " + message_;
    case Kind::NotFound:
      return "not found";
    case Kind::Validation:
      return "validation: " + message_;
    case Kind::Network:
      return "network: " + message_;
    case Kind::Server:
      return "server: " + message_;
  }
  return message_;
}

std::string AppError::to_json() const { return json::quoted(to_user()); }

}  // namespace error
