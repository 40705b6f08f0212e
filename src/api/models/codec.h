// The generic read and write of every record of this module (each declares
// its fields once, as `schema()`; see json/reader.h):
//   - `read_text<T>(text)`: a whole reply text -> Result<T>; T is a record, a
//     std::vector of records or nlohmann::json; a reading fault becomes
//     AppError::from_json_error with the reader's message and position
//     ("... at line L column C");
//   - `json::read<T>(text, opts)`: the same, returning json::Expected<T> with
//     the bare json::Error (use {.positions = false} for command arguments);
//   - `json::write(v)`: the compact page form (every key, none -> null);
//   - `put_fields(body, v)`: a record into a request body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "error/result.h"
#include "json/reader.h"

namespace api::models {

template <class T>
Result<T> read_text(std::string_view text) {
  auto r = json::read<T>(text);
  if (!r.ok()) return AppError::from_json_error(r.error().describe());
  return std::move(r).value();
}

// Request bodies: nlohmann::json keeps object keys in ascending byte order, as
// the marketplace expects them; an optional member goes in only when set
// (never as null).
template <class T>
void put(nlohmann::json& body, std::string_view key, const T& v) {
  body[std::string(key)] = v;
}
template <class T>
void put(nlohmann::json& body, std::string_view key, const std::optional<T>& v) {
  if (v) put(body, key, *v);
}

// Every field of record `v` into `body`.
template <json::Record T>
void put_fields(nlohmann::json& body, const T& v) {
  json::schema_of<T>.visit(v, [&body](std::string_view key, const auto& value) { put(body, key, value); });
}

}  // namespace api::models
