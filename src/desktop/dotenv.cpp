#include "desktop/dotenv.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "files/replace.h"
#include "json/text.h"
#include "runtime/log.h"

namespace startup {

namespace {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
bool is_name_char(char c) { return is_key_char(c) && c != '.'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

class Parser {
 public:
  Parser(std::string_view text, const LookupFn& env) : s_(text), env_(env) {}

  const std::string& oversized() const { return oversized_; }

  std::optional<std::vector<DotenvEntry>> run() {
    // At most one entry a line, each with an '=': no growing and moving of a
    // file's worth of entries on the way.
    const auto lines = static_cast<std::size_t>(std::count(s_.begin(), s_.end(), '\n')) + 1;
    const auto most = std::min(lines, static_cast<std::size_t>(std::count(s_.begin(), s_.end(), '=')));
    entries_.reserve(most);
    latest_.reserve(most);
    while (true) {
      while (i_ < s_.size() && (is_blank(s_[i_]) || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
      if (i_ >= s_.size()) break;
      if (s_[i_] == '#') {
        skip_line();
        continue;
      }
      if (s_.substr(i_).starts_with("export") && i_ + 6 < s_.size() && is_blank(s_[i_ + 6])) {
        i_ += 6;
        skip_blanks();
      }
      std::string key;
      while (i_ < s_.size() && is_key_char(s_[i_])) key += s_[i_++];
      if (key.empty()) return std::nullopt;
      skip_blanks();
      if (i_ >= s_.size() || s_[i_] != '=') return std::nullopt;
      ++i_;
      skip_blanks();
      auto value = parse_value();
      if (!value) return std::nullopt;
      total_ += value->size();
      if (total_ > kDotenvMaxTotalBytes) {
        oversized_ = "its values add up to more than " + std::to_string(kDotenvMaxTotalBytes) + " bytes";
        return std::nullopt;
      }
      latest_[key] = entries_.size();
      entries_.push_back({std::move(key), std::move(*value)});
    }
    return std::move(entries_);
  }

 private:
  void skip_blanks() {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
  }
  void skip_line() {
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
  }
  bool at_line_end() const { return i_ >= s_.size() || s_[i_] == '\n' || (s_[i_] == '\r' && next_is('\n')); }
  bool next_is(char c) const { return i_ + 1 < s_.size() && s_[i_ + 1] == c; }

  // After a value: blanks, an optional comment, then the end of the line.
  bool finish_line() {
    skip_blanks();
    if (i_ < s_.size() && s_[i_] == '#') skip_line();
    if (i_ < s_.size() && s_[i_] == '\r' && next_is('\n')) ++i_;
    if (i_ >= s_.size()) return true;
    if (s_[i_] != '\n') return false;
    ++i_;
    return true;
  }

  std::string lookup(const std::string& name) const {
    if (auto v = env_(name)) return *v;
    if (auto it = latest_.find(name); it != latest_.end()) return entries_[it->second].value;
    return {};
  }

  // At a '$': appends the substitution, or the '$' itself when no name follows.
  bool substitute(std::string& out) {
    ++i_;
    std::string name;
    if (i_ < s_.size() && s_[i_] == '{') {
      const auto close = s_.find('}', i_);
      if (close == std::string_view::npos) return false;
      name = std::string(s_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
      for (char c : name) {
        if (!is_name_char(c)) return false;
      }
    } else {
      while (i_ < s_.size() && is_name_char(s_[i_])) name += s_[i_++];
      if (name.empty()) return append(out, '$');
    }
    return append(out, lookup(name));
  }

  // Every byte of a value goes through here, so no value outgrows the bound.
  bool append(std::string& out, std::string_view more) {
    if (more.size() > kDotenvMaxValueBytes - out.size()) {
      oversized_ = "a value is longer than " + std::to_string(kDotenvMaxValueBytes) + " bytes";
      return false;
    }
    out += more;
    return true;
  }
  bool append(std::string& out, char c) { return append(out, std::string_view(&c, 1)); }

  bool escape(std::string& out) {
    if (i_ + 1 >= s_.size()) return false;
    const char c = s_[i_ + 1];
    i_ += 2;
    switch (c) {
      case 'n':
        return append(out, '\n');
      case 't':
        return append(out, '\t');
      case 'r':
        return append(out, '\r');
      case '\\':
      case '"':
      case '\'':
      case '$':
      case ' ':
        return append(out, c);
      default:
        return false;
    }
  }

  std::optional<std::string> parse_value() {
    std::string out;
    if (i_ < s_.size() && s_[i_] == '#') {  // KEY= # comment
      skip_line();
      return out;
    }
    while (!at_line_end()) {
      const char c = s_[i_];
      if (is_blank(c)) break;
      if (c == '\'') {
        const auto close = s_.find('\'', i_ + 1);
        if (close == std::string_view::npos || !append(out, s_.substr(i_ + 1, close - i_ - 1))) return std::nullopt;
        i_ = close + 1;
      } else if (c == '"') {
        ++i_;
        while (true) {
          if (i_ >= s_.size()) return std::nullopt;
          const char d = s_[i_];
          if (d == '"') {
            ++i_;
            break;
          }
          if (d == '\\') {
            if (!escape(out)) return std::nullopt;
          } else if (d == '$') {
            if (!substitute(out)) return std::nullopt;
          } else {
            if (!append(out, d)) return std::nullopt;
            ++i_;
          }
        }
      } else if (c == '\\') {
        if (!escape(out)) return std::nullopt;
      } else if (c == '$') {
        if (!substitute(out)) return std::nullopt;
      } else {
        if (!append(out, c)) return std::nullopt;
        ++i_;
      }
    }
    if (!finish_line()) return std::nullopt;
    return out;
  }

  std::string_view s_;
  const LookupFn& env_;
  std::size_t i_ = 0;
  std::vector<DotenvEntry> entries_;
  // Each key's last line in entries_: a file of many keys and references
  // must not cost a walk through the earlier lines per reference.
  std::unordered_map<std::string, std::size_t> latest_;
  std::size_t total_ = 0;
  std::string oversized_;
};

// The environment as it stands, indexed by name once: getenv walks the whole
// environment on every call, once per key and per reference of the file.
class EnvironmentIndex {
 public:
  EnvironmentIndex() {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const auto eq = entry.find('=');
      // The first of two entries of one name is the one getenv finds.
      if (eq != std::string_view::npos) by_name_.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
  }
  std::optional<std::string> find(const std::string& name) const {
    if (auto it = by_name_.find(name); it != by_name_.end()) return std::string(it->second);
    return std::nullopt;
  }

 private:
  std::unordered_map<std::string_view, std::string_view> by_name_;
};

// The environment arrays and texts set_variables made. The environment points
// into them for the rest of the process, so they are never freed; kept here,
// they stay reachable for the leak checker too.
struct EnvironmentBlock {
  std::unique_ptr<char*[]> array;
  std::unique_ptr<char[]> text;
};
std::vector<EnvironmentBlock>& environment_blocks() {
  static auto* blocks = new std::vector<EnvironmentBlock>();
  return *blocks;
}

// Sets every variable of `plan` (names that may be present already) with one
// new environment array. setenv walks the whole environment on each call, so
// one call per key costs the square of the number of keys.
void set_variables(const std::vector<DotenvEntry>& plan) {
  if (plan.empty()) return;
  std::unordered_set<std::string_view> names;
  std::size_t text_bytes = 0;
  for (const DotenvEntry& e : plan) {
    names.insert(e.key);
    text_bytes += e.key.size() + e.value.size() + 2;
  }
  std::vector<char*> kept;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!names.contains(entry.substr(0, entry.find('=')))) kept.push_back(*e);
  }

  EnvironmentBlock block{std::make_unique<char*[]>(kept.size() + plan.size() + 1),
                         std::make_unique_for_overwrite<char[]>(text_bytes)};
  char** out = std::copy(kept.begin(), kept.end(), block.array.get());
  char* at = block.text.get();
  for (const DotenvEntry& e : plan) {
    *out++ = at;
    at = std::copy(e.key.begin(), e.key.end(), at);
    *at++ = '=';
    at = std::copy(e.value.begin(), e.value.end(), at);
    *at++ = '\0';
  }
  environ = block.array.get();
  environment_blocks().push_back(std::move(block));
}

}  // namespace

std::optional<std::vector<DotenvEntry>> parse_dotenv(std::string_view text, const LookupFn& env,
                                                     DotenvRefusal* refusal) {
  if (!json::is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Parser parser(text, env);
  auto entries = parser.run();
  if (!entries && refusal && !parser.oversized().empty()) *refusal = {true, parser.oversized()};
  return entries;
}

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
  std::filesystem::path dir = start;
  while (true) {
    std::error_code ec;
    auto candidate = dir / ".env";
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    auto parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

std::vector<DotenvEntry> plan_dotenv(const std::filesystem::path& start, const LookupFn& env) {
  const auto path = find_dotenv(start);
  if (!path) return {};
  const files::FileText file = files::read_file(*path, kDotenvMaxFileBytes);
  if (file.kind == files::ReadKind::TooLarge) {
    diag::warn(".env ignored (" + path->string() + "): the file is larger than " + std::to_string(kDotenvMaxFileBytes) +
               " bytes");
    return {};
  }
  if (file.kind != files::ReadKind::Ok) return {};
  const std::string& text = file.text;
  DotenvRefusal refusal;
  auto entries = parse_dotenv(text, env, &refusal);
  if (!entries) {
    if (refusal.oversized) diag::warn(".env ignored (" + path->string() + "): " + refusal.reason);
    return {};
  }

  std::vector<DotenvEntry> plan;
  std::set<std::string, std::less<>> taken;
  for (auto& e : *entries) {
    if (!e.key.starts_with(kDotenvKeyPrefix)) continue;
    if (!taken.insert(e.key).second) continue;
    if (auto present = env(e.key); present && json::is_valid_utf8(*present)) continue;
    if (e.value.find('\0') != std::string::npos || !json::is_valid_utf8(e.value)) continue;
    plan.push_back(std::move(e));
  }
  return plan;
}

void load_dotenv() noexcept {
  try {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return;
    const EnvironmentIndex present;
    set_variables(plan_dotenv(cwd, [&present](const std::string& name) { return present.find(name); }));
  } catch (const std::exception& e) {
    // An optional file is not worth a failed start, whatever went wrong.
    try {
      diag::warn(std::string(".env ignored: ") + e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      diag::warn(".env ignored");
    } catch (...) {
    }
  }
}

}  // namespace startup
