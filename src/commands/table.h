// The command table: the 38 commands the page may call, with their
// parameters in order (injected handles first, then the JSON arguments).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace commands {

// Handles the bridge supplies; the page never sends them.
enum class Inject { App, State, Ws };

// JSON types of arguments.
enum class ArgType {
  Text,      // a JSON string
  Bool,      // true or false
  Unsigned,  // an integer token >= 0 that fits in 64 bits
  Number,    // any JSON number, as a double
  Int32,     // an integer in the signed 32-bit range
  Record,    // a JSON object (or array) read as the named record
};

struct ArgSpec {
  std::string_view key;  // camelCase top-level key
  ArgType type = ArgType::Text;
  bool required = true;
  std::string_view record = {};  // record name for ArgType::Record
};

struct CommandSpec {
  static constexpr std::size_t kMaxInjected = 3;
  static constexpr std::size_t kMaxArgs = 3;

  std::string_view name;
  std::array<Inject, kMaxInjected> injected_store{};
  std::size_t injected_count = 0;
  std::array<ArgSpec, kMaxArgs> arg_store{};
  std::size_t arg_count = 0;

  std::span<const Inject> injected() const { return {injected_store.data(), injected_count}; }
  std::span<const ArgSpec> args() const { return {arg_store.data(), arg_count}; }
};

inline constexpr std::size_t kCommandCount = 38;

// The table, in its fixed order.
std::span<const CommandSpec, kCommandCount> command_table();
// The row whose name equals `name` byte for byte, or null.
const CommandSpec* find_command(std::string_view name);
// Its position in the table (find_command must have found it).
std::size_t command_index(const CommandSpec& entry);

}  // namespace commands
