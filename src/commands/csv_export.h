// The order-history CSV files: their bytes, built from history elements, and
// the writer that puts them on disk whole.
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "commands/order_history.h"
#include "error/result.h"

namespace commands {

// UTF-8 byte-order mark: spreadsheet programs read the file as UTF-8 by it.
inline constexpr std::string_view kCsvMark = "\xEF\xBB\xBF";

// The header line of either language, LF included.
std::string_view csv_header(bool english);

// One text cell. A text that a spreadsheet would run as a formula (first
// byte "=", "+", "-", "@", tab or CR) gains a leading "'"; then a cell holding
// a comma, a double quote, an LF or a CR goes between double quotes with its
// double quotes doubled. Anything else is written as it is.
void append_csv_cell(std::string& out, std::string_view text);
std::string csv_escape(std::string_view text);

// One row of ten cells for `e`, LF included.
void append_csv_row(std::string& out, const HistoryElement& e);

// The whole text of one file: mark, header, then one row per element.
std::string build_csv_rows(std::span<const HistoryElement> elements, bool english);

// "morvalisto-completed-2025-03-01_2025-03-31.csv" and its siblings.
std::string csv_file_name(bool completed, bool english, std::chrono::year_month_day from,
                          std::chrono::year_month_day to);

// Creates or replaces `dir`/`name` whole with `bytes` (files::replace_file):
// a link planted at the name is replaced, never followed; on failure the
// earlier file is untouched. Until it takes the name, the hidden temporary
// file ".morvalisto-XXXXXX.tmp" beside it is readable by the user alone.
Status write_file_replacing(const std::filesystem::path& dir, std::string_view name, std::string_view bytes);

// Removes the temporary files that exports killed while writing left in
// `dir` (files::remove_temporaries): they hold customer data. Exports
// running meanwhile, in this copy of the program or another, keep theirs.
void remove_stale_export_temporaries(const std::filesystem::path& dir);

}  // namespace commands
