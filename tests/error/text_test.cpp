/*
 * Unit tests for the JSON text helpers: number formatting, UTF-8 validation and lossy repair,
 * code-point counting and truncation, string quoting, dumping of parsed values, and ASCII
 * case-insensitive comparison. Each test feeds fixed inputs to one helper and compares the result
 * with exact expected bytes, so any change to output formatting shows up here.
 */
#include <gtest/gtest.h>

#include "json/number.h"
#include "json/text.h"
#include "json/writer.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace {

// Whole numbers keep a ".0" suffix. Plain decimals are used from 1e-5 up to 1e15, and exponent
// form is used outside that range, with no '+' and no padding. Non-finite values print as null.
TEST(NumberFormat, ShortestRoundTripWithFractionOrExponent) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {50, "50.0"},
      {12.5, "12.5"},
      {52, "52.0"},
      {-3, "-3.0"},
      {0, "0.0"},
      {0.1, "0.1"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {123456.789, "123456.789"},
      {52.2297, "52.2297"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  // The streamed text labels a failing case with its expected output.
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.v), c.text) << c.text;
}

TEST(Utf8, LossyDecodingReplacesInvalidBytes) {
  EXPECT_EQ(json::utf8_lossy("ok"), "ok");
  EXPECT_EQ(json::utf8_lossy("a\xFF"
                             "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(json::utf8_lossy("\xC3"), "\xEF\xBF\xBD");                                  // truncated sequence
  EXPECT_EQ(json::utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_FALSE(json::is_valid_utf8("\xC0\xAF"));                                        // overlong
  EXPECT_TRUE(json::is_valid_utf8("zażółć \xF0\x9F\x94\xA5"));
}

TEST(Utf8, InvalidBytesAtEveryOffsetAroundTheWordChecks) {
  // ASCII runs are checked several bytes at a time: each sequence below is
  // placed at every offset of texts up to three words long, so it lands at
  // the start, inside and at the end of a word and straddles two words.
  const std::string kReplacement = "\xEF\xBF\xBD";
  // Each case pairs input bytes with their expected repair. Every invalid sequence becomes the
  // replacement character as many times as the case lists.
  struct Case {
    const char* name;
    std::string bytes;
    std::string repaired;
  } cases[] = {
      {"stray continuation byte", "\x80", kReplacement},
      {"byte 0xFF", "\xFF", kReplacement},
      {"two-byte letter", "ł", "ł"},
      {"three-byte sign", "€", "€"},
      {"four-byte emoji", "\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},
      {"truncated three-byte sequence", "\xE2\x82", kReplacement},
      {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
      {"two invalid bytes apart",
       "\xFF"
       "abcdefgh"
       "\xFE",
       kReplacement + "abcdefgh" + kReplacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case counts as valid exactly when repair leaves its bytes unchanged.
    const bool valid = c.bytes == c.repaired;
    // Padding lengths from 0 to 40 cover texts of several words, and every split point is tried at
    // each length, giving 861 placements per case.
    for (std::size_t length = 0; length <= 40; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        SCOPED_TRACE("at " + std::to_string(at) + " of " + std::to_string(length));
        // The 'a' padding before and 'z' padding after differ, so an output shifted by one byte
        // would not compare equal.
        const std::string head(at, 'a'), tail(length - at, 'z');
        const std::string text = head + c.bytes + tail;
        const std::string expected = head + c.repaired + tail;
        ASSERT_EQ(json::is_valid_utf8(text), valid);
        ASSERT_EQ(json::utf8_lossy(text), expected);
        // The view-taking and the owning variant must produce the same repair.
        ASSERT_EQ(json::utf8_lossy_owned(text), expected);
      }
    }
  }
}

TEST(Utf8, ValidTextHandedOverComesBackWithoutACopy) {
  std::string body(1 << 20, 'x');
  body += "zażółć";
  const char* const bytes = body.data();
  const std::string out = json::utf8_lossy_owned(std::move(body));
  // Equal data pointers show that the valid string's buffer was moved through rather than copied.
  EXPECT_EQ(out.data(), bytes);
  // "zażółć" adds 10 bytes, because four of its letters take two bytes each.
  EXPECT_EQ(out.size(), (std::size_t{1} << 20) + 10);
}

TEST(Utf8, CodePointTruncation) {
  std::string polish;
  for (int i = 0; i < 300; ++i) polish += "ł";
  // Each "ł" is two bytes, so taking 200 code points cuts at byte 400.
  const auto cut = json::take_code_points(polish, 200);
  EXPECT_EQ(cut.size(), 400u);
  EXPECT_EQ(json::count_code_points(cut), 200u);
  // Asking for more code points than exist returns the whole text.
  EXPECT_EQ(json::take_code_points("abc", 10), "abc");
}

TEST(Writer, QuotesControlCharactersInLowerCaseHex) {
  EXPECT_EQ(json::quoted("a\"b\\c\n\x01\x1f/ż"), "\"a\\\"b\\\\c\\n\\u0001\\u001f/ż\"");
}

TEST(Writer, UntypedValuesSortKeysAndKeepIntegers) {
  const auto v = nlohmann::json::parse(R"({"b":1,"a":[2.0,-3,{"z":null,"y":true}],"c":"x"})");
  // Keys come out sorted at every depth, 2.0 keeps its fraction and -3 stays an integer.
  EXPECT_EQ(json::dump(v), R"({"a":[2.0,-3,{"y":true,"z":null}],"b":1,"c":"x"})");
}

TEST(Ascii, CaseInsensitiveCompareFoldsOnlyAsciiLetters) {
  struct Case {
    const char* name;
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"same", "localhost", "localhost", true},
      {"upper", "LocalHost", "localhost", true},
      {"prefix", "en", "en-GB", false},
      {"empty", "", "", true},
      {"non_ascii_not_folded", "\xc5\x81", "\xc5\x82", false},  // "Ł" / "ł"
      {"punctuation_not_folded", "[", "{", false},              // 0x5B is not 0x7B
      {"at_not_folded", "@", "`", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both argument orders are checked, so the result must not depend on which side is upper-case.
    EXPECT_EQ(json::ascii_iequals(c.a, c.b), c.equal);
    EXPECT_EQ(json::ascii_iequals(c.b, c.a), c.equal);
  }
}

}  // namespace
