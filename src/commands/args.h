// A command's JSON arguments, taken from the page's argument object.
//
// Each command declares its arguments as a struct whose schema is a
// json::record returned by a static member function (camelCase keys;
// `json::required` for required arguments, `json::field` over a
// std::optional for optional ones). The object is first split into its
// top-level members without re-encoding, so a record under a key is read from
// the bytes the page sent; then each field is read from its own member with
// the field type's reader, in declaration order, and the first one that
// cannot be taken names the argument in the rejection text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "json/reader.h"

namespace commands {

// Top-level members of an argument object: key -> exact text of its value.
using Members = std::map<std::string, std::string, std::less<>>;

// Top-level members of `args_json`. Text that is not one valid JSON object
// yields no members (every key then counts as missing). A key given twice at
// the top level keeps its last value.
Members split_arguments(std::string_view args_json);

// "invalid args `{key}` for command `{command}`: {description}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description);
// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);

// A command's argument struct.
template <class A>
concept ArgumentStruct = std::is_default_constructible_v<A> && requires {
  A::schema();
};

namespace detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Absent and null are the same for an optional argument only when it is a
// std::optional; any other kind would read null with its own rule.
template <class A, class T>
constexpr bool optional_means_std_optional(const json::FieldDef<A, T>& field) {
  return field.required || is_optional<T>;
}

template <class A, class T>
std::optional<std::string> take_argument(std::string_view command, const Members& members,
                                         const json::FieldDef<A, T>& field, A& out) {
  const auto it = members.find(field.key);
  if (it == members.end()) {
    if (!field.required) return std::nullopt;
    return invalid_args_text(field.key, command, missing_key_text(command, field.key));
  }
  if (auto fault = json::read_into(it->second, out.*field.member, json::Options{.positions = false})) {
    return invalid_args_text(field.key, command, fault->describe());
  }
  // The field's own check, worded as the record reader words it.
  if (field.check) {
    if (auto problem = field.check(out.*field.member)) {
      return invalid_args_text(field.key, command, "invalid value for `" + std::string(field.key) + "`: " + *problem);
    }
  }
  return std::nullopt;
}

}  // namespace detail

// Fills `out` from `members`; the rejection text of the first argument that
// cannot be taken, in declaration order, or nothing when all were taken.
template <ArgumentStruct A>
std::optional<std::string> take_arguments(std::string_view command, const Members& members, A& out) {
  static constexpr auto kSchema = A::schema();
  static_assert(
      std::apply([](const auto&... f) { return (detail::optional_means_std_optional(f) && ...); }, kSchema.fields()),
      "an argument declared with json::field must be a std::optional");
  std::optional<std::string> rejection;
  std::apply(
      [&](const auto&... field) {
        (void)((rejection = detail::take_argument(command, members, field, out), !rejection) && ...);
      },
      kSchema.fields());
  return rejection;
}

}  // namespace commands
