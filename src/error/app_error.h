// The one error type of the native side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace error {

class AppError {
 public:
  // Declaration order is part of the contract.
  enum class Kind : std::uint8_t { Other, Unauthorized, Forbidden, NotFound, Validation, Network, Server };

  // The longest message an error keeps, in characters: a server's text
  // beyond what a person reads in one go is cut, with "…" in its place.
  static constexpr std::size_t kMaxMessageChars = 1000;

  static AppError msg(std::string_view text);
  static AppError unauthorized();
  static AppError not_found();
  static AppError forbidden(std::string_view message);
  static AppError validation(std::string_view message);
  static AppError network(std::string_view message);
  static AppError server(std::string_view message);

  // A marketplace reply outside 200..299 (mapping by status and body).
  static AppError from_api(std::uint16_t status, std::string_view body);
  // A JSON reader or writer failure, already rendered as its description
  // ("... at line L column C" where the failure has a position).
  static AppError from_json_error(std::string_view description);
  // A failure of the HTTP client (connect, TLS, bad URL, send, read, time-out).
  static AppError from_transport_error(std::string_view description);
  // A reply whose body is over the call's limit. Other, not Network: the
  // connection worked, the answer is what cannot be taken.
  static AppError reply_too_large();

  Kind kind() const { return kind_; }
  // The carried message (empty for Unauthorized and NotFound).
  const std::string& message() const { return message_; }

  // User text in the language APP_LANG names at the moment of the call.
  std::string to_user() const;
  // English diagnostic text for log lines.
  std::string display() const;
  // JSON form: one JSON string holding to_user().
  std::string to_json() const;

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  // Every message passes here: outside text is decoded lossily and cut to
  // kMaxMessageChars before it enters an error.
  AppError(Kind k, std::string_view text);
  Kind kind_;
  std::string message_;
};

}  // namespace error

using error::AppError;
