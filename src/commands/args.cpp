/*
 * Splits a JSON argument object into its top-level members, keeping each value as the exact bytes
 * sent, and builds the two rejection texts used by the argument readers. split_arguments first
 * lets nlohmann::json validate the whole text. It then walks the text by hand with skip_ws,
 * end_of_string and end_of_value, which may therefore assume well-formed JSON. Only keys are
 * decoded, so their escapes become characters; values are sliced out untouched.
 */
#include "commands/args.h"

#include <nlohmann/json.hpp>

namespace commands {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size() && is_ws(s[i])) ++i;
  return i;
}

// `s[i]` is the opening quote of a string; returns the index after its closing quote.
std::size_t end_of_string(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size()) {
    if (s[i] == '\\') {
      // A backslash and the character it escapes are skipped together, so an escaped quote does
      // not end the string.
      i += 2;
      continue;
    }
    if (s[i] == '"') return i + 1;
    ++i;
  }
  return s.size();
}

// Index after the value starting at `i`. The text is known to be valid JSON.
std::size_t end_of_value(std::string_view s, std::size_t i) {
  if (s[i] == '"') return end_of_string(s, i);
  if (s[i] == '{' || s[i] == '[') {
    // Both bracket kinds share one depth, and strings are jumped over whole. For {"a":[1]} the
    // depth reaches 2 at '[', drops to 1 at ']', and the index after the final '}' is returned
    // when it falls to 0.
    std::size_t depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = end_of_string(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return s.size();
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !is_ws(s[i])) ++i;
  return i;
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command;
  s += "`: ";
  s += description;
  return s;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s += command;
  s += " missing required key ";
  s += key;
  return s;
}

Members split_arguments(std::string_view s) {
  Members out;
  if (!nlohmann::json::accept(s)) return out;
  std::size_t i = skip_ws(s, 0);
  if (i >= s.size() || s[i] != '{') return out;
  i = skip_ws(s, i + 1);
  while (i < s.size() && s[i] == '"') {
    const std::size_t key_end = end_of_string(s, i);
    std::string key = nlohmann::json::parse(s.substr(i, key_end - i)).get<std::string>();
    i = skip_ws(s, key_end);
    // Valid JSON guarantees that the next non-space byte is the colon, so one byte is stepped over
    // without looking.
    i = skip_ws(s, i + 1);  // the colon
    const std::size_t value_end = end_of_value(s, i);
    out.insert_or_assign(std::move(key), std::string(s.substr(i, value_end - i)));
    i = skip_ws(s, value_end);
    if (i < s.size() && s[i] == ',') i = skip_ws(s, i + 1);
  }
  return out;
}

}  // namespace commands
