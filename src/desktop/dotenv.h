// The optional `.env` file: found in the working directory or the nearest
// parent that has one, loaded without overriding the environment.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace startup {

struct DotenvEntry {
  std::string key;
  std::string value;
  friend bool operator==(const DotenvEntry&, const DotenvEntry&) = default;
};

// Reads one variable of the environment; nullopt when it is absent.
using LookupFn = std::function<std::optional<std::string>(const std::string& name)>;

// Only keys with this prefix are taken from a `.env` file: the file must not
// be able to set loader or toolkit variables (LD_PRELOAD, GTK_MODULES, ...).
inline constexpr std::string_view kDotenvKeyPrefix = "BRV_";

// What substitution may produce: `$A$A` on each line doubles a value, so a
// file of a few hundred bytes could otherwise ask for gigabytes.
inline constexpr std::size_t kDotenvMaxValueBytes = 64 * 1024;
inline constexpr std::size_t kDotenvMaxTotalBytes = 1024 * 1024;
// A larger file is ignored whole, and never read further than this: start-up
// must not wait on a file nobody writes by hand.
inline constexpr std::size_t kDotenvMaxFileBytes = 1024 * 1024;

// Why a text was refused: malformed (ignored without a word), or `oversized`
// (a value or all values together past the bounds above, worth a warning).
struct DotenvRefusal {
  bool oversized = false;
  std::string reason;
};

// Parses the whole text; nullopt when any part of it is malformed or a value
// (or the sum of all values) is larger than the bounds after substitution.
// Syntax: `KEY=value` lines, optional `export `, `#` comments, 'single'
// (literal) and "double" quotes (escapes \n \t \r \\ \" \' \$, may span lines),
// `$NAME` and `${NAME}` taken from `env`, else from earlier lines, else empty.
std::optional<std::vector<DotenvEntry>> parse_dotenv(std::string_view text, const LookupFn& env,
                                                     DotenvRefusal* refusal = nullptr);

// The first regular file named ".env" in `start` or one of its parents.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// What loading the `.env` found from `start` would set, in file order: keys
// with kDotenvKeyPrefix that are not already present in `env` with a valid
// UTF-8 value; the first line wins for a repeated key. Empty on any failure;
// an oversized file is also named in a diagnostic warning.
std::vector<DotenvEntry> plan_dotenv(const std::filesystem::path& start, const LookupFn& env);

// Loads the `.env` found from the working directory into the process
// environment. Failures are ignored: nothing of this step stops start-up.
void load_dotenv() noexcept;

}  // namespace startup
