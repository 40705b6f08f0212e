// The CSV text of an export and the reading of history elements, without a
// server: history texts in, bytes out.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/csv_export.h"
#include "commands/order_history.h"

namespace {

using namespace std::chrono;
using commands::HistoryElement;

// Collects, in order, each element scan_history hands to the callback; a failed scan is recorded
// as a test failure, but what was collected is still returned.
std::vector<HistoryElement> elements(const std::string& history) {
  std::vector<HistoryElement> out;
  const Status st = commands::scan_history(history, [&](const HistoryElement& e) { out.push_back(e); });
  EXPECT_TRUE(st.ok()) << st.error().display();
  return out;
}

// The row of one history element, without its LF.
std::string row(const std::string& element) {
  // The element goes through the same scanner as a whole history by being wrapped in brackets; a
  // text that yields no object, or more than one, gives a marker that fails the comparison instead
  // of indexing an empty vector.
  const auto e = elements("[" + element + "]");
  if (e.size() != 1) return "<no element>";
  std::string out;
  commands::append_csv_row(out, e[0]);
  // append_csv_row ends each row with one LF; it is checked and removed so the cases list only the
  // cells.
  EXPECT_EQ(out.back(), '\n');
  out.pop_back();
  return out;
}

struct CellCase {
  const char* name;
  std::string text;
  std::string cell;
};

// A cell is put in double quotes when it holds a comma, quote, LF or CR, with each inner quote
// doubled ("say "hi"" becomes "say ""hi"""). A leading =, +, -, @, tab or CR gets an apostrophe
// first, and the quoting is applied after that, so "\rx" becomes "'\rx" in quotes. Only the first
// character counts, and a text already starting with an apostrophe is left as it is.
TEST(CsvEscape, QuotesSeparatorsAndGuardsFormulaStarts) {
  const std::vector<CellCase> cases = {
      {"plain", "Kocioł gazowy", "Kocioł gazowy"},
      {"empty", "", ""},
      {"comma", "a,b", "\"a,b\""},
      {"double quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"only quotes", "\"\"", "\"\"\"\"\"\""},
      {"LF", "a\nb", "\"a\nb\""},
      {"bare CR", "a\rb", "\"a\rb\""},
      {"CR LF", "a\r\nb", "\"a\r\nb\""},
      {"equals", "=1+2", "'=1+2"},
      {"plus", "+48 600", "'+48 600"},
      {"minus", "-5", "'-5"},
      {"at", "@SUM(A1)", "'@SUM(A1)"},
      {"tab", "\tx", "'\tx"},
      {"CR first", "\rx", "\"'\rx\""},
      {"formula with comma", "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"sign inside", "a=b-c", "a=b-c"},
      {"apostrophe first", "'quoted", "'quoted"},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::csv_escape(c.text), c.cell);
  }
}

struct RowCase {
  const char* name;
  std::string element;
  std::string row;
};

// Ten columns: id, status, type, description, city, lat, lng, created_at, updated_at, pesel. An
// absent key gives an empty cell. A number, boolean or null in id or a coordinate is written as
// JSON text (a null id gives null). A text id drops its quotes but keeps its escapes, so a\"b
// gives "a\""b". A text coordinate keeps its quotes, and an object is written with sorted keys,
// before both are CSV-escaped. The other columns take only strings. status and type fall back to
// the keys status and type only when emergency_status and emergency_type are absent.
TEST(CsvRows, IdAndCoordinatesAreEscapedButNumbersAndNullStayAsTheJsonWriterWritesThem) {
  const std::vector<RowCase> cases = {
      {"numbers", R"({"id":42,"latitude":52.2297,"longitude":-21.5})", "42,,,,,52.2297,-21.5,,,"},
      {"whole float and exponent", R"({"id":42.0,"latitude":1e300,"longitude":5})", "42.0,,,,,1e300,5,,,"},
      {"negative id", R"({"id":-7})", "-7,,,,,,,,,"},
      {"null and absent", R"({"id":null,"latitude":null})", "null,,,,,null,,,,"},
      {"text id loses its quotes", R"({"id":"42"})", "42,,,,,,,,,"},
      {"text id with a comma", R"({"id":"1,=cmd"})", "\"1,=cmd\",,,,,,,,,"},
      {"text id starting a formula", R"({"id":"=cmd"})", "'=cmd,,,,,,,,,"},
      {"text id with inner quote", R"({"id":"a\"b"})", "\"a\\\"\"b\",,,,,,,,,"},
      {"text coordinate keeps its quotes", R"({"latitude":"52,1"})", ",,,,,\"\"\"52,1\"\"\",,,,"},
      {"object coordinate", R"({"longitude":{"b":1,"a":"x"}})", ",,,,,,\"{\"\"a\"\":\"\"x\"\",\"\"b\"\":1}\",,,"},
      {"boolean coordinate", R"({"latitude":true})", ",,,,,true,,,,"},
      {"texts",
       R"({"emergency_status":"open","emergency_type":"t","description":"d","user":{"city":"c"},)"
       R"("created_at":"2025-01-01","updated_at":"u","customer_pesel":"p"})",
       ",open,t,d,c,,,2025-01-01,u,p"},
      {"else keys", R"({"status":"s","type":"t"})", ",s,t,,,,,,,"},
      {"present key of another type hides the else key",
       R"({"emergency_status":null,"status":"s","emergency_type":1,"type":"t"})",
       ",,,,,,,,,"},
      {"texts of another type are empty",
       R"({"description":5,"user":"Kraków","created_at":false,"customer_pesel":123})",
       ",,,,,,,,,"},
      {"guarded texts",
       R"({"description":"-5 zł","user":{"city":"@home"},"customer_pesel":"+48"})",
       ",,,'-5 zł,'@home,,,,,'+48"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(row(c.element), c.row);
  }
}

// build_csv_rows starts with the UTF-8 byte order mark EF BB BF. Its flag picks the English header
// (true) or the Polish one (false), and every row, the last one too, ends with one LF. An empty
// list gives just the mark and the header.
TEST(CsvRows, WholeTextHasTheMarkTheHeaderAndOneLfPerRow) {
  const auto es = elements(R"([{"id":1,"status":"completed"},{"id":2,"description":"x\ny"}])");
  EXPECT_EQ(commands::build_csv_rows(es, true),
            "\xEF\xBB\xBF"
            "id,status,type,description,customer_city,lat,lng,created_at,updated_at,customer_pesel\n"
            "1,completed,,,,,,,,\n"
            "2,,,\"x\ny\",,,,,,\n");
  EXPECT_EQ(commands::build_csv_rows({}, false),
            "\xEF\xBB\xBF"
            "id,status,typ,opis,miasto_klienta,lat,lng,utworzono,zakonczono,pesel_klienta\n");
}

// The first flag picks completed or open, the second English or Polish words; month and day are
// always two digits, so 3 becomes 03.
TEST(CsvFileNames, DatesAreNormalisedInEitherLanguage) {
  const year_month_day from{year(2025), month(3), day(1)};
  const year_month_day to{year(2025), month(12), day(31)};
  EXPECT_EQ(commands::csv_file_name(true, true, from, to), "morvalisto-completed-2025-03-01_2025-12-31.csv");
  EXPECT_EQ(commands::csv_file_name(false, true, from, to), "morvalisto-open-2025-03-01_2025-12-31.csv");
  EXPECT_EQ(commands::csv_file_name(true, false, from, to), "morvalisto-zrealizowane-2025-03-01_2025-12-31.csv");
  EXPECT_EQ(commands::csv_file_name(false, false, from, to), "morvalisto-niezrealizowane-2025-03-01_2025-12-31.csv");
}

struct DateCase {
  std::string text;
  std::optional<year_month_day> date;
};

// read_iso_date wants a four-digit year, a one- or two-digit month and day, nothing else in the
// text, and a date that exists: 2024-02-29 passes, 2025-02-29 does not.
TEST(IsoDates, FourDigitYearOneOrTwoDigitPartsWholeTextRealDate) {
  const std::vector<DateCase> cases = {
      {"2025-03-01", year(2025) / 3 / 1},
      {"2025-3-1", year(2025) / 3 / 1},
      {"2024-02-29", year(2024) / 2 / 29},
      {"2025-02-29", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"25-03-01", std::nullopt},
      {"02025-03-01", std::nullopt},
      {"2025-03-001", std::nullopt},
      {"2025-03-01 ", std::nullopt},
      {"2025/03/01", std::nullopt},
      {"", std::nullopt},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(commands::read_iso_date(c.text), c.date);
  }
}

// item_created_date reads only the first ten bytes as a zero-padded YYYY-MM-DD and ignores the
// rest, time zone offset included, so the date stays the one written in the timestamp. A tenth
// byte that splits a UTF-8 letter gives no date.
TEST(HistoryDates, CreationDateIsTheTimestampsOwnCalendarDate) {
  const std::vector<DateCase> cases = {
      {"2024-05-01", year(2024) / 5 / 1},
      {"2024-05-01T00:30:00+02:00", year(2024) / 5 / 1},  // 30 April in UTC
      {"2024-03-31T23:30:00-02:00", year(2024) / 3 / 31},
      {"2024-05-01 garbage after ten bytes", year(2024) / 5 / 1},
      {"01.05.2024", std::nullopt},
      {"2024-5-1", std::nullopt},
      {"2024-5-1T00", std::nullopt},
      {"2024-05-0\xC5\x82", std::nullopt},  // the tenth byte splits a letter
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    // dump() makes the case a JSON string literal with its escapes, so every byte of it, the split
    // letter too, reaches the scanner as written.
    const auto es = elements(R"([{"created_at":)" + nlohmann::json(c.text).dump() + "}]");
    ASSERT_EQ(es.size(), 1u);
    EXPECT_EQ(commands::item_created_date(es[0]), c.date);
  }
  // A created_at that is not a string, or no created_at at all, gives no date.
  const auto none = elements(R"([{"created_at":20240501},{}])");
  for (const auto& e : none) EXPECT_FALSE(commands::item_created_date(e).has_value());
}

// Only a letter-case change is forgiven: no trimming and no prefix match.
TEST(HistoryStatus, CompletedIgnoresLetterCaseOnly) {
  EXPECT_TRUE(commands::is_completed_status("completed"));
  EXPECT_TRUE(commands::is_completed_status("COMPLETED"));
  EXPECT_TRUE(commands::is_completed_status("Completed"));
  EXPECT_FALSE(commands::is_completed_status(" completed"));
  EXPECT_FALSE(commands::is_completed_status("completed "));
  EXPECT_FALSE(commands::is_completed_status("complete"));
  EXPECT_FALSE(commands::is_completed_status(""));
}

// An unknown key is skipped whatever it holds, here 300 nested arrays. A repeated key takes the
// later value, and a repeated "user" object replaces the earlier one as a whole.
TEST(HistoryScan, LastRepeatedKeyWinsAndUnknownKeysOfAnyDepthAreSkipped) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "[";
  for (int i = 0; i < 300; ++i) deep += "]";
  const auto es = elements(R"([{"id":1,"description":"first","user":{"city":"A"},"extra":)" + deep +
                           R"(,"description":"second","user":{"first_name":"B"},"id":2}])");
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(commands::history_id(es[0]), 2u);
  EXPECT_EQ(es[0].description.opt(), "second");
  EXPECT_FALSE(es[0].city.present);  // the later "user" replaced the earlier one whole
  EXPECT_EQ(es[0].first_name.opt(), "B");
}

// Numbers, strings, null, booleans and arrays are skipped, even an array that holds an object;
// spaces around the brackets are allowed.
TEST(HistoryScan, ElementsThatAreNotObjectsAreSkipped) {
  const auto es = elements(R"([1,"x",null,[{"id":3}],{"id":4},true])");
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(commands::history_id(es[0]), 4u);
  EXPECT_TRUE(elements("[]").empty());
  EXPECT_TRUE(elements(" [ ] ").empty());
}

}  // namespace
