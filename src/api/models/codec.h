// Shared glue between the records and the JSON reader/writer.
//
// Every record of this module can be read and written in three ways:
//   - `T::from_json(text)` / `T::list_from_json(text)`: whole reply text ->
//     Result<T>; a reading fault becomes AppError::from_json_error with the
//     reader's message and position ("... at line L column C");
//   - `json::read<T>(text, opts)`: the same, returning json::Expected<T> with
//     the bare json::Error (use {.positions = false} for command arguments);
//   - `read_value` / `write_value` (declared next to each record, found by ADL)
//     for nesting records inside other records or lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

template <class T>
std::string write_text(const T& v) {
  return json::write(v);
}

// Request bodies: an optional member goes in only when set (never as null).
template <class T>
void put_if(nlohmann::json& body, const char* key, const std::optional<T>& v) {
  if (v) body[key] = *v;
}

}  // namespace api::models
