// Strict JSON pull reader with typed records.
//
// The reader turns one JSON text into typed C++ values and reports the first
// fault as a fixed-form message with the place where reading stopped. It is
// the one way the program reads JSON that it does not merely pass through.
//
// ---------------------------------------------------------------------------
// Quick use
//
//   // A record: plain struct, defaults in the member initializers, and its
//   // fields declared once, in declaration order (this also fixes the array
//   // form and the order of the written keys):
//   struct Slot {
//     std::uint64_t id = 0;                  // required below
//     std::optional<std::string> label;      // optional: absent or null -> none
//     double free_qty = 0.0;                 // defaulted: absent -> 0.0, null refused
//     std::vector<Stop> stops;               // defaulted list
//
//     static constexpr auto schema() {
//       return json::record<Slot>("Slot", /*min_array=*/1,
//                                 json::required("id", &Slot::id),
//                                 json::field("label", &Slot::label, &check_label),  // optional check
//                                 json::field("free_qty", &Slot::free_qty),
//                                 json::field("stops", &Slot::stops));
//     }
//   };
//   // That is all: read_value/write_value below serve every json::Record, so
//   // Slot nests in other records and lists.
//
//   // Read a whole text (exactly one value, only JSON white space around it):
//   json::Expected<Slot> s = json::read<Slot>(text);
//   if (!s.ok()) return AppError::from_json_error(s.error().describe());
//   json::read<std::vector<Slot>>(text)     // a list reply
//   std::string page = json::write(slot);   // compact page form
//   std::string file = json::write_pretty(slot);
//
// A type may instead keep its schema elsewhere and declare its own
// `read_value(json::Reader&, T&)` / `write_value(json::Writer&, const T&)`
// in its namespace (found by ADL).
//
// Value types with built-in readers: std::uint64_t, std::int64_t, std::int32_t,
// double, bool, std::string, std::optional<T>, std::vector<T>, nlohmann::json
// (untyped: objects sorted by key, last repeated key wins, integers stay
// integers) and json::Skip (validates and drops a value). Any other type T is
// read through `read_value(json::Reader&, T&)` found by ADL.
//
// ---------------------------------------------------------------------------
// Record rules (json::RecordSchema)
//
// Object form: keys matched exactly (after unescaping); unknown keys are
// skipped with their value; a key of the record given twice fails with
// "duplicate field `k`"; at the closing brace the first required key missing
// in declaration order fails with "missing field `k`". A std::optional field
// takes null as none; every other field refuses null, defaulted ones
// included. A field's check (if any) runs on the value just read: a refusal
// fails the read with "invalid value for `k`: {why}" at the end of the value
// (see Options::refused for the lenient form); a check may also put the value
// into its normal form. A field that is not `required` keeps the value it had before
// reading (the struct's member initializer) when its key is absent.
//
// Array form: the elements stand for the fields in declaration order. At least
// `min_array` elements must be present, else "invalid length N, expected
// struct X with M elements" (M = number of fields); fields after the given
// elements keep their defaults; an element after the last field fails with
// "trailing characters" (with "invalid length N, expected fewer elements in
// array" when positions are off, see Options).
//
// Any other value where a record is expected fails with
// "invalid type: {found}, expected struct X".
//
// ---------------------------------------------------------------------------
// Messages
//
// "invalid type: {found}, expected {exp}", found being one of: null,
// boolean `true`, integer `5`, integer `-5`, floating point `1.5`,
// string "x", map, sequence; exp one of: u64, i64, i32, f64, a boolean,
// a string, a sequence, struct X.
// "invalid value: integer `-1`, expected u64" (also for i32/i64 range faults).
// "missing field `k`", "duplicate field `k`", "invalid length N, expected ...",
// "trailing characters", "trailing comma", "recursion limit exceeded",
// and the syntax messages "EOF while parsing a value|a list|an object|a string",
// "expected value", "expected ident", "expected `:`", "expected `,` or `]`",
// "expected `,` or `}`", "key must be a string", "invalid number",
// "number out of range", "invalid escape", "invalid unicode code point",
// "lone leading surrogate in hex escape",
// "control character (\u0000-\u001F) found while parsing a string".
//
// Position rule: Error::describe() appends " at line L column C". Lines count
// from 1 ('\n' ends a line). The column counts BYTES (not code points) from the
// start of the line: it is the column of the last byte the reader consumed,
// so 0 means "nothing consumed on this line yet". Faults found by looking at
// the next byte without consuming it (unexpected character, "trailing
// characters", "recursion limit exceeded", syntax faults inside containers)
// name that byte's column instead; at the end of the text that is the last
// byte. "missing field" and "invalid length" point at the closing bracket.
//
// Nesting: containers may nest at most 127 levels counted from the outermost
// value (raw nlohmann::json members included); opening the 128th fails with
// "recursion limit exceeded". Values skipped for unknown keys are exempt and
// are skipped without recursion, so arbitrarily deep skipped values are safe.
//
// Text: taken as bytes; JSON white space is space, tab, LF and CR only (a
// byte-order mark is not white space). Strings must hold valid UTF-8.
//
// Options::positions = false reads a value that was already parsed once and
// written back to text (command arguments): errors carry no position
// (describe() returns the bare message), and a record's array form with more
// elements than the record has fields fails with "invalid length N, expected
// fewer elements in array" (N counting every element) instead of "trailing
// characters", as a decoder of parsed values reports it.
//
// No exceptions are thrown for bad input; every read returns false (or an
// Expected in error) and keeps the first fault in Reader::error().
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"

namespace json {

struct Error {
  std::string message;
  std::size_t line = 0;  // 0: the error has no position
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // "message at line L column C", or the bare message without a position.
  std::string describe() const;
};

struct Options {
  bool positions = true;
  // When set, a value that a field's check refuses is noted here instead of
  // failing the read, and the field keeps the value it had before reading, so
  // one bad value of a stored file does not cost the others.
  std::vector<Error>* refused = nullptr;
};

// A value or a reader Error.
template <class T>
class Expected {
 public:
  Expected(T v) : v_(std::in_place_index<0>, std::move(v)) {}      // NOLINT(implicit)
  Expected(Error e) : v_(std::in_place_index<1>, std::move(e)) {}  // NOLINT(implicit)
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Drops a value after checking its syntax (no nesting limit, no recursion).
struct Skip {};

class Reader {
 public:
  static constexpr int kMaxDepth = 127;

  explicit Reader(std::string_view text, Options opts = {});

  // ---- state
  bool failed() const { return failed_; }
  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }

  // After the top value: only white space may follow ("trailing characters").
  bool finish();

  // ---- scalars (each consumes one value or fails)
  bool read_u64(std::uint64_t& out);
  bool read_i64(std::int64_t& out);
  bool read_i32(std::int32_t& out);
  bool read_f64(double& out);
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  bool read_raw(nlohmann::json& out);  // depth-limited, see above
  bool skip_value();                   // not depth-limited

  // What the next value is, judged by its first byte after white space;
  // nothing is consumed. Lets a lenient reader pick the values it can use and
  // skip the others without failing (Other: the end of the text or a byte no
  // value starts with).
  enum class Next { Object, Array, String, Number, Literal, Other };
  Next peek();

  // Skips white space; true (and consumes it) when the next value is null.
  // Fails only on a malformed "null"-like token (then returns false with
  // failed() set); check failed() when the result is false.
  bool consume_null();

  // ---- containers
  enum class Shape { Object, Array };
  // Opens a record: consumes '{' or '[' (nesting checked) and tells which;
  // any other value fails "invalid type: ..., expected struct {name}".
  bool begin_record(std::string_view name, Shape& shape);
  // Opens an array (nesting checked); else "invalid type: ..., expected {expected}".
  bool begin_array(std::string_view expected = "a sequence");

  // Next object key. Returns 1 with `key` set (the view is valid until the
  // next call on this reader), 0 at the closing brace (not consumed), -1 on
  // failure. After 1, call colon() and then read or skip the value.
  int next_key(std::string_view& key);
  bool colon();
  // Next array element: 1 when one follows, 0 at the closing bracket (not
  // consumed), -1 on failure.
  int next_element();
  // Consume the closing bracket. end_array fails with "trailing characters"
  // (or "trailing comma") when more elements follow.
  bool end_object();
  bool end_array();
  // Closes the array form of a record after its last field (`taken`
  // elements read): see Options::positions for what more elements give.
  bool end_record_array(std::size_t taken);

  // Fails with `message` at the current position (after the last consumed byte).
  bool fail_here(std::string message);
  // Fails "invalid type: {found}, expected {expected}" describing the next value.
  bool fail_invalid_type(std::string_view expected);
  // A value refused by a field's check: fails like fail_here, or with
  // Options::refused notes it there and returns true.
  bool refuse(std::string message);

 private:
  struct Number {
    enum class Kind { U64, I64, F64 } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
  };
  bool parse_number(Number& n);
  bool scan_number(std::size_t& end, bool& is_integer);
  bool parse_string_view(std::string_view& out, std::string& scratch);
  bool skip_string();
  bool parse_ident(std::string_view rest);
  bool raw_at_depth(nlohmann::json& out);
  bool enter();
  void leave() { --depth_; }
  int skip_ws();  // next byte or -1 at the end
  Error error_at(std::size_t index, std::string message) const;
  bool fail_at(std::size_t index, std::string message);
  bool fail_peek(std::string message);
  std::string describe_number(const Number& n) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool positions_ = true;
  std::vector<Error>* refused_ = nullptr;
  bool failed_ = false;
  bool first_in_container_ = false;
  Error error_;
  std::string scratch_;
};

// ---------------------------------------------------------------------------
// Value readers (overloads chosen by type; records add their own via ADL)

inline bool read_value(Reader& r, std::uint64_t& v) { return r.read_u64(v); }
inline bool read_value(Reader& r, std::int64_t& v) { return r.read_i64(v); }
inline bool read_value(Reader& r, std::int32_t& v) { return r.read_i32(v); }
inline bool read_value(Reader& r, double& v) { return r.read_f64(v); }
inline bool read_value(Reader& r, bool& v) { return r.read_bool(v); }
inline bool read_value(Reader& r, std::string& v) { return r.read_string(v); }
inline bool read_value(Reader& r, nlohmann::json& v) { return r.read_raw(v); }
inline bool read_value(Reader& r, Skip&) { return r.skip_value(); }
template <class T>
bool read_value(Reader& r, std::optional<T>& v);
template <class T>
bool read_value(Reader& r, std::vector<T>& v);

template <class T>
bool read_value(Reader& r, std::optional<T>& v) {
  if (r.consume_null()) {
    v.reset();
    return true;
  }
  if (r.failed()) return false;
  v.emplace();
  return read_value(r, *v);
}

template <class T>
bool read_value(Reader& r, std::vector<T>& v) {
  if (!r.begin_array()) return false;
  v.clear();
  for (;;) {
    int k = r.next_element();
    if (k < 0) return false;
    if (k == 0) break;
    v.emplace_back();
    if (!read_value(r, v.back())) return false;
  }
  return r.end_array();
}

// ---------------------------------------------------------------------------
// Value writers for the page form (compact, declaration order, none -> null)

inline void write_value(Writer& w, std::uint64_t v) { w.u64(v); }
inline void write_value(Writer& w, std::int64_t v) { w.i64(v); }
inline void write_value(Writer& w, std::int32_t v) { w.i64(v); }
inline void write_value(Writer& w, double v) { w.number(v); }
inline void write_value(Writer& w, bool v) { w.boolean(v); }
inline void write_value(Writer& w, const std::string& v) { w.string(v); }
inline void write_value(Writer& w, const nlohmann::json& v) { w.value(v); }
template <class T>
void write_value(Writer& w, const std::optional<T>& v);
template <class T>
void write_value(Writer& w, const std::vector<T>& v);

template <class T>
void write_value(Writer& w, const std::optional<T>& v) {
  if (v) write_value(w, *v);
  else w.null();
}

template <class T>
void write_value(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& e : v) write_value(w, e);
  w.end_array();
}

// ---------------------------------------------------------------------------
// Record declarations

// Runs on a field's value just read: returns why the value is refused, or
// nothing; it may also put the value into its normal form.
template <class T>
using Check = std::optional<std::string> (*)(T& value);

template <class R, class T>
struct FieldDef {
  std::string_view key;
  T R::*member;
  bool required;
  Check<T> check = nullptr;
};

// A field whose key may be absent: std::optional -> none, others keep their default.
template <class R, class T>
constexpr FieldDef<R, T> field(std::string_view key, T R::*member, std::type_identity_t<Check<T>> check = nullptr) {
  return {key, member, false, check};
}
// A field whose key must be present in the object form.
template <class R, class T>
constexpr FieldDef<R, T> required(std::string_view key, T R::*member, std::type_identity_t<Check<T>> check = nullptr) {
  return {key, member, true, check};
}

template <class R, class... T>
class RecordSchema {
 public:
  using record_type = R;
  static constexpr std::size_t kFields = sizeof...(T);
  static_assert(kFields > 0 && kFields <= 64, "records hold 1 to 64 fields");

  constexpr RecordSchema(std::string_view name, std::size_t min_array, FieldDef<R, T>... fields)
      : name_(name), min_array_(min_array), fields_(fields...), keys_{fields.key...} {}

  std::string_view name() const { return name_; }
  // The declarations in declaration order, for callers that take a record's
  // keys one by one (the command dispatcher reads each argument on its own).
  constexpr const std::tuple<FieldDef<R, T>...>& fields() const { return fields_; }

  // Reads one record value (object or array form) into `out`, whose current
  // field values are the defaults.
  bool read(Reader& r, R& out) const {
    Reader::Shape shape;
    if (!r.begin_record(name_, shape)) return false;
    return shape == Reader::Shape::Object ? read_object(r, out) : read_array(r, out);
  }

  // Writes the page form: every key in declaration order.
  void write(Writer& w, const R& v) const {
    w.begin_object();
    visit(v, [&w](std::string_view key, const auto& value) {
      w.key(key);
      write_value(w, value);
    });
    w.end_object();
  }

  // Calls f(key, value) for every field, in declaration order.
  template <class F>
  void visit(const R& v, F&& f) const {
    std::apply([&](const auto&... def) { (f(def.key, v.*(def.member)), ...); }, fields_);
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::size_t find(std::string_view key, std::size_t hint) const {
    if (hint < kFields && keys_[hint] == key) return hint;
    for (std::size_t i = 0; i < kFields; ++i)
      if (keys_[i] == key) return i;
    return npos;
  }

  template <std::size_t... I>
  bool read_field(std::size_t idx, Reader& r, R& out, std::index_sequence<I...>) const {
    bool ok = false;
    (void)((idx == I ? (ok = read_one(r, out, std::get<I>(fields_)), true) : false) || ...);
    return ok;
  }

  template <class V>
  static bool read_one(Reader& r, R& out, const FieldDef<R, V>& def) {
    V& slot = out.*(def.member);
    if (!def.check) return read_value(r, slot);
    V before = slot;
    if (!read_value(r, slot)) return false;
    std::optional<std::string> problem = def.check(slot);
    if (!problem) return true;
    slot = std::move(before);
    std::string msg = "invalid value for `";
    msg += def.key;
    msg += "`: ";
    msg += *problem;
    return r.refuse(std::move(msg));
  }

  template <std::size_t... I>
  std::uint64_t required_mask(std::index_sequence<I...>) const {
    std::uint64_t m = 0;
    ((m |= std::get<I>(fields_).required ? (std::uint64_t{1} << I) : 0), ...);
    return m;
  }

  bool read_object(Reader& r, R& out) const {
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    std::string_view key;
    for (;;) {
      int k = r.next_key(key);
      if (k < 0) return false;
      if (k == 0) break;
      std::size_t idx = find(key, hint);
      if (idx == npos) {
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      std::uint64_t bit = std::uint64_t{1} << idx;
      if (seen & bit) {
        std::string msg = "duplicate field `";
        msg += key;
        msg += '`';
        return r.fail_here(std::move(msg));
      }
      seen |= bit;
      hint = idx + 1;
      if (!r.colon()) return false;
      if (!read_field(idx, r, out, std::index_sequence_for<T...>{})) return false;
    }
    if (!r.end_object()) return false;
    std::uint64_t missing = required_mask(std::index_sequence_for<T...>{}) & ~seen;
    if (missing) {
      std::size_t i = 0;
      while (!(missing & (std::uint64_t{1} << i))) ++i;
      std::string msg = "missing field `";
      msg += keys_[i];
      msg += '`';
      return r.fail_here(std::move(msg));
    }
    return true;
  }

  bool read_array(Reader& r, R& out) const {
    std::size_t count = 0;
    while (count < kFields) {
      int k = r.next_element();
      if (k < 0) return false;
      if (k == 0) break;
      if (!read_field(count, r, out, std::index_sequence_for<T...>{})) return false;
      ++count;
    }
    if (count < min_array_) {
      // Only reached at the closing bracket.
      if (!r.end_array()) return false;
      return r.fail_here("invalid length " + std::to_string(count) + ", expected struct " + std::string(name_) +
                         " with " + std::to_string(kFields) + " elements");
    }
    return count == kFields ? r.end_record_array(count) : r.end_array();
  }

  std::string_view name_;
  std::size_t min_array_;
  std::tuple<FieldDef<R, T>...> fields_;
  std::array<std::string_view, sizeof...(T)> keys_;
};

// Declares a record's fields once; `min_array` is how many leading elements
// the array form must hold.
template <class R, class... T>
constexpr RecordSchema<R, T...> record(std::string_view name, std::size_t min_array, FieldDef<R, T>... fields) {
  return RecordSchema<R, T...>(name, min_array, fields...);
}

// A type that declares its fields once, as `static constexpr auto schema()`
// returning json::record<T>(...) (see Quick use).
template <class T>
concept Record = requires {
  T::schema();
}
&&std::same_as<typename decltype(T::schema())::record_type, T>;

template <Record T>
inline constexpr auto schema_of = T::schema();

template <Record T>
bool read_value(Reader& r, T& v) {
  return schema_of<T>.read(r, v);
}
template <Record T>
void write_value(Writer& w, const T& v) {
  schema_of<T>.write(w, v);
}

// ---------------------------------------------------------------------------
// Whole-text reading

// Reads `text` as exactly one value of type T.
template <class T>
Expected<T> read(std::string_view text, Options opts = {}) {
  Reader r(text, opts);
  T out{};
  if (!read_value(r, out) || !r.finish()) return r.take_error();
  return out;
}

// Reads `text` into `out` (keeping its current values as defaults).
template <class T>
std::optional<Error> read_into(std::string_view text, T& out, Options opts = {}) {
  Reader r(text, opts);
  if (!read_value(r, out) || !r.finish()) return r.take_error();
  return std::nullopt;
}

// Compact page form of any writable value.
template <class T>
std::string write(const T& v) {
  Writer w;
  write_value(w, v);
  return w.take();
}

// The same value with one member per line and two-space indents (files).
template <class T>
std::string write_pretty(const T& v) {
  Writer w(Writer::Style::Pretty);
  write_value(w, v);
  return w.take();
}

}  // namespace json
