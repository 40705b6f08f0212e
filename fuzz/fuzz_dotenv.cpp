// Feeds arbitrary bytes to the `.env` parser. Besides memory errors and
// run-away time it checks that what it accepts keeps the bounds: keys of key
// characters, no value longer than kDotenvMaxValueBytes, all of them within
// kDotenvMaxTotalBytes, and that an oversized text is never accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/dotenv.h"
#include "property.h"

namespace {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Substitutions may take this from the environment.
std::optional<std::string> environment(const std::string& name) {
  if (name == "HOME") return std::string("/home/user");
  if (name == "BIG") return std::string(4096, 'b');
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const startup::LookupFn env = environment;
  startup::DotenvRefusal refusal;
  const auto entries = startup::parse_dotenv(text, env, &refusal);
  if (!entries) return 0;
  if (refusal.oversized) fuzz::fail("oversized text accepted");
  std::size_t total = 0;
  for (const startup::DotenvEntry& e : *entries) {
    if (e.key.empty()) fuzz::fail("empty key");
    for (const char c : e.key) {
      if (!is_key_char(c)) fuzz::fail("key with a character that is not a key character");
    }
    if (e.value.size() > startup::kDotenvMaxValueBytes) fuzz::fail("value over the bound");
    total += e.value.size();
  }
  if (total > startup::kDotenvMaxTotalBytes) fuzz::fail("values over the total bound");
  return 0;
}
