// The order history commands: "orders_history" and "export_orders_csv".
//
// Both read the history reply element by element (order_history.h) instead of
// building a tree of the whole reply, so an export of a long history holds
// little more than the reply text and the two files' text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "json/reader.h"

namespace commands {

// The page's choice for an export.
struct ExportOrdersCsvOptions {
  std::string directory;
  std::string date_from;
  std::string date_to;
  bool include_completed = false;
  bool include_open = false;

  static constexpr auto schema() {
    return json::record<ExportOrdersCsvOptions>(
        "ExportOrdersCsvOptions",
        5,
        json::required("directory", &ExportOrdersCsvOptions::directory),
        json::required("date_from", &ExportOrdersCsvOptions::date_from),
        json::required("date_to", &ExportOrdersCsvOptions::date_to),
        json::required("include_completed", &ExportOrdersCsvOptions::include_completed),
        json::required("include_open", &ExportOrdersCsvOptions::include_open));
  }
};
bool read_value(json::Reader& r, ExportOrdersCsvOptions& v);

struct ExportOrdersCsvResult {
  std::vector<std::string> files;
  std::uint64_t completed_count = 0;
  std::uint64_t open_count = 0;

  static constexpr auto schema() {
    return json::record<ExportOrdersCsvResult>(
        "ExportOrdersCsvResult",
        0,
        json::required("files", &ExportOrdersCsvResult::files),
        json::required("completed_count", &ExportOrdersCsvResult::completed_count),
        json::required("open_count", &ExportOrdersCsvResult::open_count));
  }
};
void write_value(json::Writer& w, const ExportOrdersCsvResult& v);

struct ExportOrdersCsvArgs {
  ExportOrdersCsvOptions options;
  static constexpr auto schema() {
    return json::record<ExportOrdersCsvArgs>(
        "ExportOrdersCsvArgs", 0, json::required("options", &ExportOrdersCsvArgs::options));
  }
};

Task<Reply> orders_history(Call c);
Task<Reply> export_orders_csv(Call c, ExportOrdersCsvArgs a);

// Registers the two bodies.
Status register_history_commands(Dispatcher& d);

}  // namespace commands
