// The command table: the 38 commands the page may call and the handles the
// bridge injects into each. Each command's JSON arguments are declared by its
// body's argument struct (commands/dispatcher.h).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace commands {

// Handles the bridge supplies; the page never sends them.
enum class Inject { App, State, Ws };

struct CommandSpec {
  static constexpr std::size_t kMaxInjected = 3;

  std::string_view name;
  std::array<Inject, kMaxInjected> injected_store{};
  std::size_t injected_count = 0;

  std::span<const Inject> injected() const { return {injected_store.data(), injected_count}; }
};

inline constexpr std::size_t kCommandCount = 38;

// The table, in its fixed order.
std::span<const CommandSpec, kCommandCount> command_table();
// The row whose name equals `name` byte for byte, or null.
const CommandSpec* find_command(std::string_view name);
// Its position in the table (find_command must have found it).
std::size_t command_index(const CommandSpec& entry);

}  // namespace commands
