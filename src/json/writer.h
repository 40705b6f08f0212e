// JSON text builder: records are written field by field, in declaration
// order, with the program's number and string formats; compact for the page,
// pretty (one member per line, two-space indents) for files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace json {

class Writer {
 public:
  enum class Style { Compact, Pretty };
  explicit Writer(Style style = Style::Compact) : pretty_(style == Style::Pretty) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);

  Writer& null();
  Writer& boolean(bool b);
  Writer& number(double v);
  Writer& u64(std::uint64_t v);
  Writer& i64(std::int64_t v);
  Writer& string(std::string_view s);
  // An untyped value: objects with their keys in ascending byte order.
  Writer& value(const nlohmann::json& v);
  // Already-written compact JSON text, inserted as one value.
  Writer& raw(std::string_view json_text);

  // Optional helpers: absent values are written as null.
  Writer& opt(const std::optional<double>& v);
  Writer& opt(const std::optional<std::uint64_t>& v);
  Writer& opt(const std::optional<std::int64_t>& v);
  Writer& opt(const std::optional<std::string>& v);
  Writer& opt(const std::optional<bool>& v);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void sep();
  void open(char bracket);
  void close(char bracket);
  std::string out_;
  bool pretty_ = false;
  bool need_comma_ = false;  // the open container already holds a member
  bool after_key_ = false;
  int depth_ = 0;
};

// Compact text of an untyped value (same rules as Writer::value).
std::string dump(const nlohmann::json& v);

}  // namespace json
