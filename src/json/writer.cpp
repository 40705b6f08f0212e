/*
 * Builds JSON text in one string through a sequence of calls: every value-writing method calls sep
 * first, containers go through open and close, and key marks that the next value belongs to it.
 * need_comma_, after_key_ and depth_ together decide whether a comma, a line break and indentation
 * go before the next token. The caller must keep begin and end calls paired and write a key before
 * each object member; none of the shown methods checks this.
 */
#include "json/writer.h"

#include <nlohmann/json.hpp>

#include "json/number.h"
#include "json/text.h"

namespace json {

void Writer::sep() {
  // A value right after its key gets no comma or line break, since key already placed them.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
  // Depth 0 is the top level, where a value starts without a line break.
  if (pretty_ && depth_ > 0) {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }
}

void Writer::open(char bracket) {
  sep();
  out_.push_back(bracket);
  ++depth_;
  // The new container has no members yet, so its first member gets no comma.
  need_comma_ = false;
}

void Writer::close(char bracket) {
  --depth_;
  if (pretty_ && need_comma_) {  // an empty container stays on its line
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }
  out_.push_back(bracket);
  // The closed container now counts as a member of its parent. Pretty {"a":1} traces as '{', then
  // a line break, two spaces and "a": , then 1, then a line break and '}'.
  need_comma_ = true;
}

Writer& Writer::begin_object() {
  open('{');
  return *this;
}
Writer& Writer::end_object() {
  close('}');
  return *this;
}
Writer& Writer::begin_array() {
  open('[');
  return *this;
}
Writer& Writer::end_array() {
  close(']');
  return *this;
}
Writer& Writer::key(std::string_view k) {
  sep();
  append_quoted(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
  return *this;
}
Writer& Writer::null() {
  sep();
  out_ += "null";
  return *this;
}
Writer& Writer::boolean(bool b) {
  sep();
  out_ += b ? "true" : "false";
  return *this;
}
Writer& Writer::number(double v) {
  sep();
  append_double(out_, v);
  return *this;
}
Writer& Writer::u64(std::uint64_t v) {
  sep();
  append_u64(out_, v);
  return *this;
}
Writer& Writer::i64(std::int64_t v) {
  sep();
  append_i64(out_, v);
  return *this;
}
Writer& Writer::string(std::string_view s) {
  sep();
  append_quoted(out_, s);
  return *this;
}
Writer& Writer::raw(std::string_view text) {
  sep();
  // The text is appended verbatim: it is neither checked nor reindented in pretty mode.
  out_.append(text);
  return *this;
}

Writer& Writer::value(const nlohmann::json& v) {
  switch (v.type()) {
    // Discarded and binary values have no JSON form and are written as null.
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return null();
    case nlohmann::json::value_t::boolean:
      return boolean(v.get<bool>());
    case nlohmann::json::value_t::number_unsigned:
      return u64(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return i64(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return number(v.get<double>());
    case nlohmann::json::value_t::string:
      return string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      begin_array();
      // Recursion writes nested containers through the same separator state.
      for (const auto& e : v) value(e);
      return end_array();
    case nlohmann::json::value_t::object:
      // nlohmann::json keeps object members in a std::map: ascending byte order.
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      return end_object();
    case nlohmann::json::value_t::binary:
      return null();
  }
  // Reached only for a type value outside the listed enumerators.
  return null();
}

Writer& Writer::opt(const std::optional<double>& v) { return v ? number(*v) : null(); }
Writer& Writer::opt(const std::optional<std::uint64_t>& v) { return v ? u64(*v) : null(); }
Writer& Writer::opt(const std::optional<std::int64_t>& v) { return v ? i64(*v) : null(); }
Writer& Writer::opt(const std::optional<std::string>& v) { return v ? string(*v) : null(); }
Writer& Writer::opt(const std::optional<bool>& v) { return v ? boolean(*v) : null(); }

std::string dump(const nlohmann::json& v) {
  Writer w;
  w.value(v);
  // take moves the text out, leaving the writer's buffer in a moved-from state.
  return w.take();
}

}  // namespace json
