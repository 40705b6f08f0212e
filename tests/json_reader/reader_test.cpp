/*
 * Tests json::read, json::read_into and json::write against exact error texts. Each record type is
 * described by a json::record table of field and required descriptors bound to member pointers,
 * and its read_value/write_value overloads route the reader and writer through that table. The
 * fault helper reduces a read to "ok" or the error's describe() text, so one table compares
 * messages for scalars, syntax errors, records and skipped values. Further tests cover turning
 * positions off, nesting limits, a million-deep skipped value, writing a read record back, and
 * read_into keeping prior values.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Inner {
  std::optional<std::uint64_t> id;
  bool flag = false;
};
// "Inner" is the name quoted in messages such as "expected struct Inner". Both members use
// field(), so absent keys keep their defaults: "inner":[] in ReadsRecordValues yields an Inner
// whose id is unset.
inline constexpr auto kInner =
    json::record<Inner>("Inner", 0, json::field("id", &Inner::id), json::field("flag", &Inner::flag));
// These overloads are how Rec's optional<Inner> member is read and written through kInner.
bool read_value(json::Reader& r, Inner& v) { return kInner.read(r, v); }
void write_value(json::Writer& w, const Inner& v) { kInner.write(w, v); }

struct Rec {
  std::uint64_t id = 0;
  std::optional<std::string> name;
  double lat = 0.0;
  std::int32_t count = 0;
  std::vector<nlohmann::json> images;
  std::optional<Inner> inner;
  std::optional<nlohmann::json> raw;
  bool on = true;
};
// required() keys must be present, or the read fails with "missing field"; field() keys keep the
// member's default when absent. The order of the eight descriptors fixes the array-form positions
// ("expected struct Rec with 8 elements") and the key order of written output. An array form of
// three elements, such as [1, null, 2], is accepted, while two are rejected.
inline constexpr auto kRec = json::record<Rec>(
    "Rec", 3, json::required("id", &Rec::id), json::field("name", &Rec::name), json::required("lat", &Rec::lat),
    json::field("count", &Rec::count), json::field("images", &Rec::images), json::field("inner", &Rec::inner),
    json::field("raw", &Rec::raw), json::field("on", &Rec::on));
bool read_value(json::Reader& r, Rec& v) { return kRec.read(r, v); }
void write_value(json::Writer& w, const Rec& v) { kRec.write(w, v); }

// Default Options keep positions, so messages end in " at line L column C".
template <class T>
std::string fault(std::string_view text, json::Options o = {}) {
  auto r = json::read<T>(text, o);
  if (r.ok()) return "ok";
  return r.error().describe();
}

// read is type-erased, so rows that target different types fit in one vector.
struct Case {
  const char* text;
  std::function<std::string(std::string_view)> read;
  const char* expected;
};

// Each lambda fixes the target type that the row's text is read as.
const auto u64 = [](std::string_view t) { return fault<std::uint64_t>(t); };
const auto i32 = [](std::string_view t) { return fault<std::int32_t>(t); };
const auto f64 = [](std::string_view t) { return fault<double>(t); };
const auto str = [](std::string_view t) { return fault<std::string>(t); };
const auto boolean = [](std::string_view t) { return fault<bool>(t); };
const auto raw = [](std::string_view t) { return fault<nlohmann::json>(t); };
const auto rec = [](std::string_view t) { return fault<Rec>(t); };
const auto recs = [](std::string_view t) { return fault<std::vector<Rec>>(t); };
const auto skip = [](std::string_view t) { return fault<json::Skip>(t); };

TEST(JsonReader, FaultTable) {
  const std::vector<Case> cases = {
      // scalars and their found-kind descriptions
      {"5", u64, "ok"},
      {"18446744073709551615", u64, "ok"},
      {"18446744073709551616",
       u64,
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
      {"-1", u64, "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"-0", u64, "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"12.0", u64, "invalid type: floating point `12.0`, expected u64 at line 1 column 4"},
      {"1e3", u64, "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
      {"1.5e-7", u64, "invalid type: floating point `0.00000015`, expected u64 at line 1 column 6"},
      {"\"7\"", u64, "invalid type: string \"7\", expected u64 at line 1 column 3"},
      {"null", u64, "invalid type: null, expected u64 at line 1 column 4"},
      {"true", u64, "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {"[1]", u64, "invalid type: sequence, expected u64 at line 1 column 0"},
      {"  {}", u64, "invalid type: map, expected u64 at line 1 column 2"},
      {"2147483647", i32, "ok"},
      {"-2147483648", i32, "ok"},
      {"3000000000", i32, "invalid value: integer `3000000000`, expected i32 at line 1 column 10"},
      {"-2147483649", i32, "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
      {"2.5", i32, "invalid type: floating point `2.5`, expected i32 at line 1 column 3"},
      {"52", f64, "ok"},
      {"1e400", f64, "number out of range at line 1 column 5"},
      {"1e-400", f64, "ok"},
      {"\"52\"", f64, "invalid type: string \"52\", expected f64 at line 1 column 4"},
      {"1", str, "invalid type: integer `1`, expected a string at line 1 column 1"},
      {"\"a\\\"b\\n\"", boolean, "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 8"},
      {"\"x\"", boolean, "invalid type: string \"x\", expected a boolean at line 1 column 3"},
      // syntax
      {"", u64, "EOF while parsing a value at line 1 column 0"},
      {"   ", raw, "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", raw, "expected value at line 1 column 1"},
      {"{} x", raw, "trailing characters at line 1 column 4"},
      {"[1] [2]", raw, "trailing characters at line 1 column 5"},
      {" \t\r\n[1]\r\n \t", raw, "ok"},
      {"[1,]", raw, "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", raw, "trailing comma at line 1 column 8"},
      {"[1 2]", raw, "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", raw, "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", raw, "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", raw, "key must be a string at line 1 column 2"},
      {"[1,", raw, "EOF while parsing a value at line 1 column 3"},
      {"[1", raw, "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", raw, "EOF while parsing an object at line 1 column 6"},
      {"\"abc", raw, "EOF while parsing a string at line 1 column 4"},
      {"tru", raw, "EOF while parsing a value at line 1 column 3"},
      {"trux", raw, "expected ident at line 1 column 4"},
      {"01", raw, "invalid number at line 1 column 2"},
      {"-x", raw, "invalid number at line 1 column 2"},
      {"1.", raw, "EOF while parsing a value at line 1 column 2"},
      {"1.e5", raw, "invalid number at line 1 column 3"},
      {"1e+", raw, "EOF while parsing a value at line 1 column 3"},
      {"\"\\x\"", raw, "invalid escape at line 1 column 3"},
      {"\"a\tb\"", raw, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\ud800\"", raw, "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xC3\x28\"", raw, "invalid unicode code point at line 1 column 4"},
      {"x", raw, "expected value at line 1 column 1"},
      {"[\n  1,\n  x]", raw, "expected value at line 3 column 3"},
      {"\"\\ud83d\\ude00\"", str, "ok"},
      // columns count bytes; CR LF ends a line at the LF
      {"\"\xC3\xA9\" x", raw, "trailing characters at line 1 column 6"},
      {"[1,\r\n x]", raw, "expected value at line 2 column 2"},
      // records
      {"{\"id\":1,\"lat\":2}", rec, "ok"},
      {"{\"id\": 7}", rec, "missing field `lat` at line 1 column 9"},
      {"{}", rec, "missing field `id` at line 1 column 2"},
      {"{\"id\":1,\"lat\":2,\"id\":3}", rec, "duplicate field `id` at line 1 column 20"},
      {"{\"id\":1,\"lat\":2,\"on\":null}", rec, "invalid type: null, expected a boolean at line 1 column 25"},
      {"{\"id\":1,\"lat\":2,\"images\":null}", rec, "invalid type: null, expected a sequence at line 1 column 29"},
      {"{\"id\":1,\"lat\":2,\"name\":null,\"inner\":null,\"raw\":null}", rec, "ok"},
      {"{\"id\":1,\"lat\":2,\"inner\":\"x\"}",
       rec,
       "invalid type: string \"x\", expected struct Inner at line 1 column 27"},
      {"{\"id\":1,\"lat\":2,\"zzz\":{\"a\":[1,{\"b\":null}]}}", rec, "ok"},
      {"{\"i\\u0064\":1,\"lat\":2}", rec, "ok"},
      {"{\"ID\":1,\"lat\":2}", rec, "missing field `id` at line 1 column 16"},
      {"\"rec\"", rec, "invalid type: string \"rec\", expected struct Rec at line 1 column 5"},
      {"null", rec, "invalid type: null, expected struct Rec at line 1 column 4"},
      {"[1, null, 2]", rec, "ok"},
      {"[1, null]", rec, "invalid length 2, expected struct Rec with 8 elements at line 1 column 9"},
      {"[]", rec, "invalid length 0, expected struct Rec with 8 elements at line 1 column 2"},
      {"[1,null,2,3,[],null,null,true,9]", rec, "trailing characters at line 1 column 31"},
      {"[1,null,2,3,[],null,null,true,]", rec, "trailing comma at line 1 column 31"},
      {"[{\"id\":1,\"lat\":2},{\"id\":2}]", recs, "missing field `lat` at line 1 column 26"},
      {"{\"id\":1,\"lat\":2,\"count\":2.5}",
       rec,
       "invalid type: floating point `2.5`, expected i32 at line 1 column 27"},
      {"{\"a\":1}", recs, "invalid type: map, expected a sequence at line 1 column 0"},
      // skipped values keep syntax checks
      {"{\"id\":1,\"lat\":2,\"x\":[1,]}", rec, "trailing comma at line 1 column 24"},
      {"{\"id\":1,\"lat\":2,\"x\":{\"a\" 1}}", rec, "expected `:` at line 1 column 26"},
      {"[1,{\"a\":[true,{}],\"b\":\"\\u00e9\"}]", skip, "ok"},
      {"[1,{\"a\":[true,{}],\"b\":\"\\u00e9\"}", skip, "EOF while parsing a list at line 1 column 31"},
  };
  // A failing row prints its input next to the mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(c.text), c.expected) << "input: " << c.text;
  }
}

TEST(JsonReader, PositionsCanBeSwitchedOff) {
  // With positions off, the " at line L column C" suffix is dropped.
  EXPECT_EQ(fault<std::uint64_t>("-1", {.positions = false}), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(fault<Rec>("{}", {.positions = false}), "missing field `id`");
  // A parsed value reports an over-long array form by its whole length.
  struct Long {
    const char* text;
    const char* text_fault;
    const char* value_fault;
  };
  for (const Long& c :
       {Long{"[1,null,2,3,[],null,null,true,9]",
             "trailing characters at line 1 column 31",
             "invalid length 9, expected fewer elements in array"},
        Long{"[1,null,2,3,[],null,null,true,{\"a\":[]},[1],null]",
             "trailing characters at line 1 column 31",
             "invalid length 11, expected fewer elements in array"},
        Long{"[1,null,2,3,[],null,null,true]", "ok", "ok"},
        Long{"[1,null,2,3,[],null,null,true,x]", "trailing characters at line 1 column 31", "expected value"}}) {
    // With positions, reading stops after the eighth element and reports the next byte as trailing
    // characters, at column 31 in every case.
    EXPECT_EQ(fault<Rec>(c.text), c.text_fault) << c.text;
    // Without positions, the whole value is parsed first, so the message gives the full element
    // count (9 or 11), or the parse error itself for x, with no location.
    EXPECT_EQ(fault<Rec>(c.text, {.positions = false}), c.value_fault) << c.text;
  }
  // Lists keep their own rule; only records are counted.
  EXPECT_EQ(fault<std::vector<std::uint64_t>>("[1,2,3]", {.positions = false}), "ok");
  // Even a syntax error carries no position once positions are off.
  auto r = json::read<std::uint64_t>("x", {.positions = false});
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().has_position());
}

TEST(JsonReader, ReadsRecordValues) {
  // raw repeats "b". The expected output below keeps "b":4 and puts "a" first. Unknown keys are
  // skipped, the input's key order is irrelevant, and "inner":[] is an empty array form.
  auto r = json::read<Rec>(R"({"unknown":[[[]]],"raw":{"b":1,"a":[2.0,-3,18446744073709551615],"b":4},
    "lat":52,"id":18446744073709551615,"images":[{"z":1},"s"],"inner":[],"count":-7,"name":"\u00e9\n"})");
  ASSERT_TRUE(r.ok()) << r.error().describe();
  const Rec& v = r.value();
  EXPECT_EQ(v.id, UINT64_MAX);
  EXPECT_EQ(v.name, std::optional<std::string>("\xC3\xA9\n"));
  EXPECT_EQ(v.lat, 52.0);
  EXPECT_EQ(v.count, -7);
  ASSERT_EQ(v.images.size(), 2u);
  ASSERT_TRUE(v.inner.has_value());
  EXPECT_FALSE(v.inner->id.has_value());
  EXPECT_TRUE(v.on);  // default kept
  ASSERT_TRUE(v.raw.has_value());
  // raw keeps the number kinds of its input: 2.0 stays float, -3 signed, and the maximum u64
  // unsigned.
  EXPECT_TRUE((*v.raw)["a"][0].is_number_float());
  EXPECT_TRUE((*v.raw)["a"][1].is_number_integer());
  EXPECT_TRUE((*v.raw)["a"][2].is_number_unsigned());
  // Output follows the table's field order. lat gains ".0" as a double, é is written as raw UTF-8
  // while the newline is escaped, and the unset inner id is written as null.
  EXPECT_EQ(json::write(v),
            R"({"id":18446744073709551615,"name":"é\n","lat":52.0,"count":-7,"images":[{"z":1},"s"],)"
            R"("inner":{"id":null,"flag":false},"raw":{"a":[2.0,-3,18446744073709551615],"b":4},"on":true})");
}

TEST(JsonReader, NestingLimit) {
  // For example, nested(2) gives "[[]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(fault<nlohmann::json>(nested(127)), "ok");
  // The 128th bracket exceeds the limit, so the error is at column 128.
  EXPECT_EQ(fault<nlohmann::json>(nested(128)), "recursion limit exceeded at line 1 column 128");
  // The record itself counts as the first level.
  std::string in_rec = "{\"id\":1,\"lat\":2,\"raw\":" + nested(126) + "}";
  // The record is level one, so 126 nested arrays reach level 127.
  EXPECT_EQ(fault<Rec>(in_rec), "ok");
  in_rec = "{\"id\":1,\"lat\":2,\"raw\":" + nested(127) + "}";
  // The prefix {"id":1,"lat":2,"raw": is 22 bytes; 22 + 127 = 149 is the byte of the bracket that
  // reaches level 128.
  EXPECT_EQ(fault<Rec>(in_rec), "recursion limit exceeded at line 1 column 149");
  // A list of records: the list is level one.
  EXPECT_EQ(fault<std::vector<Rec>>("[{\"id\":1,\"lat\":2,\"raw\":" + nested(125) + "}]"), "ok");
  // The list is level one and the record level two, so 125 arrays fit and 126 do not.
  EXPECT_EQ(fault<std::vector<Rec>>("[{\"id\":1,\"lat\":2,\"raw\":" + nested(126) + "}]").substr(0, 24),
            "recursion limit exceeded");
}

// The unknown key "deep" holds a value one million levels deep. It is skipped rather than parsed
// into a field, and must read as ok despite the recursion limit above.
TEST(JsonReader, DeepSkippedValueIsExemptAndSafe) {
  const int depth = 1000000;
  std::string text = "{\"id\":1,\"lat\":2,\"deep\":";
  // Even i opens "[", odd i opens {"k":. The closing loop walks i backwards so that each closer
  // matches its opener.
  for (int i = 0; i < depth; ++i) text += (i % 2) ? "{\"k\":" : "[";
  text += "1";
  for (int i = depth - 1; i >= 0; --i) text += (i % 2) ? "}" : "]";
  text += "}";
  EXPECT_EQ(fault<Rec>(text), "ok");
  // This removes the record's "}" and the outermost "]" (i = 0), leaving the outermost list
  // unclosed.
  text.pop_back();
  text.pop_back();  // unbalanced: still a clean error
  EXPECT_EQ(fault<Rec>(text).substr(0, 32), "EOF while parsing a list at line");
}

TEST(JsonReader, ReadIntoKeepsDefaults) {
  Rec r;
  r.on = false;
  // read_into fills an existing object and returns an optional error that is empty on success. on
  // is absent from the text, so it keeps the false set above instead of its default of true.
  auto err = json::read_into(R"({"id":2,"lat":1.5})", r);
  EXPECT_FALSE(err.has_value());
  EXPECT_FALSE(r.on);
  EXPECT_EQ(r.lat, 1.5);
}

}  // namespace
