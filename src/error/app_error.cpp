#include "error/app_error.h"

#include <nlohmann/json.hpp>

#include "i18n/lang.h"
#include "json/reader.h"
#include "json/text.h"

namespace error {

AppError AppError::msg(std::string_view text) { return {Kind::Other, json::utf8_lossy(text)}; }
AppError AppError::unauthorized() { return {Kind::Unauthorized, {}}; }
AppError AppError::not_found() { return {Kind::NotFound, {}}; }
AppError AppError::forbidden(std::string_view m) { return {Kind::Forbidden, json::utf8_lossy(m)}; }
AppError AppError::validation(std::string_view m) { return {Kind::Validation, json::utf8_lossy(m)}; }
AppError AppError::network(std::string_view m) { return {Kind::Network, json::utf8_lossy(m)}; }
AppError AppError::server(std::string_view m) { return {Kind::Server, json::utf8_lossy(m)}; }

AppError AppError::from_json_error(std::string_view description) { return msg(description); }
AppError AppError::from_transport_error(std::string_view description) { return network(description); }
AppError AppError::reply_too_large() { return msg(i18n::reply_too_large()); }

AppError AppError::from_api(std::uint16_t status, std::string_view raw_body) {
  // Outside text: decode lossily before it enters any message.
  const std::string body = json::utf8_lossy(raw_body);
  std::string message;
  bool chosen = false;
  // The program's own strict reader: a byte-order mark, a second value or
  // nesting beyond its limit make the body "not JSON", like any other fault.
  const auto parsed = json::read<nlohmann::json>(body);
  if (parsed.ok() && parsed.value().is_object()) {
    const nlohmann::json& obj = parsed.value();
    for (const char* key : {"error", "message"}) {
      const auto it = obj.find(key);
      if (it != obj.end() && it->is_string()) {
        message = it->get<std::string>();
        chosen = true;
        break;
      }
    }
  }
  if (!chosen) {
    message = body.empty() ? std::string(i18n::unknown_error()) : std::string(json::take_code_points(body, 200));
  }
  switch (status) {
    case 400:
      return {Kind::Validation, std::move(message)};
    case 401:
      return unauthorized();
    case 403:
      return {Kind::Forbidden, std::move(message)};
    case 404:
      return not_found();
    default:
      return {status >= 500 ? Kind::Server : Kind::Other, std::move(message)};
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
    case Kind::Validation:
      break;
  }
  return message_;
}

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
