// Feeds arbitrary bytes to the order-history reader, as the history screen
// and the CSV export read a reply, and writes the rows of what it reads.
// Besides memory errors it checks that each CSV row is valid UTF-8 with ten
// cells and no line break outside quotes, that no text cell starts as a
// formula, and that each order for the page is written as JSON that reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/csv_export.h"
#include "commands/order_history.h"
#include "json/text.h"
#include "property.h"

namespace {

// The cells of one row as a spreadsheet reads it (RFC 4180, LF at the end).
std::vector<std::string> read_row(std::string_view row) {
  if (row.empty() || row.back() != '\n') fuzz::fail("row does not end with LF");
  row.remove_suffix(1);
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c != '"') {
        cells.back() += c;
      } else if (i + 1 < row.size() && row[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && cells.back().empty()) {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else if (c == '\n' || c == '\r' || c == '"') {
      fuzz::fail("line break or quote outside quotes");
    } else {
      cells.back() += c;
    }
  }
  if (quoted) fuzz::fail("quotes left open");
  return cells;
}

void check_row(const commands::HistoryElement& e) {
  std::string row;
  commands::append_csv_row(row, e);
  if (!json::is_valid_utf8(row)) fuzz::fail("row is not valid UTF-8");
  const std::vector<std::string> cells = read_row(row);
  if (cells.size() != 10) fuzz::fail("row does not have ten cells");
  // The id and the coordinates (0, 5, 6) may be numbers such as -7.
  for (const std::size_t i : {1u, 2u, 3u, 4u, 7u, 8u, 9u}) {
    const std::string& cell = cells[i];
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) {
      fuzz::fail("text cell starts as a formula");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Status st = commands::scan_history(text, [](const commands::HistoryElement& e) {
    check_row(e);
    (void)commands::item_created_date(e);
    if (const auto order = commands::to_history_order(e)) {
      if (!json::read<nlohmann::json>(json::write(*order)).ok()) fuzz::fail("order for the page does not read");
    }
  });
  if (!st && st.error().message().empty()) fuzz::fail("failure without a message");
  return 0;
}
