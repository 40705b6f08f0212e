#include "commands/history_commands.h"

#include <filesystem>
#include <system_error>

#include "api/client.h"
#include "api/paths.h"
#include "api/models/company.h"
#include "commands/csv_export.h"
#include "commands/order_history.h"
#include "i18n/lang.h"

namespace commands {
namespace {

// A long-standing provider's history outgrows the 64 MiB every other reply
// is held to (about 120,000 orders fill that); both commands read it element
// by element and hold little besides its text, so it may be this long.
constexpr std::size_t kMaxHistoryReplyBytes = std::size_t{256} * 1024 * 1024;

// The history reply as text: the commands read it element by element.
Task<Result<std::string>> fetch_history(config::SharedState state) {
  auto reply = co_await api::ApiClient(std::move(state))
                   .request("GET", std::string(api::paths::kProviderHistory), std::nullopt, kMaxHistoryReplyBytes);
  if (!reply) co_return reply.take_error();
  if (reply->status < 200 || reply->status > 299) co_return AppError::from_api(reply->status, reply->body);
  co_return std::move(reply->body);
}

AppError invalid_date(const std::string& given) { return AppError::msg("Invalid date: " + given); }

}  // namespace

bool read_value(json::Reader& r, ExportOrdersCsvOptions& v) {
  static constexpr auto kSchema = ExportOrdersCsvOptions::schema();
  return kSchema.read(r, v);
}

void write_value(json::Writer& w, const ExportOrdersCsvResult& v) {
  static constexpr auto kSchema = ExportOrdersCsvResult::schema();
  kSchema.write(w, v);
}

Task<Reply> orders_history(Call c) {
  auto text = co_await fetch_history(c.state());
  if (!text) co_return text.take_error();
  std::vector<HistoryOrder> orders;
  Status st = scan_history(*text, [&](const HistoryElement& e) {
    if (auto o = to_history_order(e)) orders.push_back(std::move(*o));
  });
  if (!st) co_return st.take_error();
  co_return json::write(orders);
}

Task<Reply> export_orders_csv(Call c, ExportOrdersCsvArgs a) {
  const ExportOrdersCsvOptions& o = a.options;
  if (!o.include_completed && !o.include_open) {
    co_return AppError::msg(i18n::tr("Zaznacz co najmniej jeden status: zrealizowane lub niezrealizowane.",
                                     "Select at least one status: completed or open."));
  }
  const auto from = read_iso_date(api::models::trim_white_space(o.date_from));
  if (!from) co_return invalid_date(o.date_from);
  const auto to = read_iso_date(api::models::trim_white_space(o.date_to));
  if (!to) co_return invalid_date(o.date_to);
  if (*to < *from) {
    co_return AppError::msg(i18n::tr("Data końcowa musi być późniejsza lub równa dacie początkowej.",
                                     "End date must be on or after start date."));
  }
  const std::filesystem::path dir(o.directory);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    co_return AppError::msg(i18n::tr("Wybrana ścieżka nie jest folderem.", "Selected path is not a directory."));
  }
  const config::SharedState state = c.state();
  const bool english = state->settings.read([](const config::AppSettings& s) { return i18n::is_en_code(s.language); });

  auto text = co_await fetch_history(state);
  if (!text) co_return text.take_error();

  // Each file's text is built whole, row by row as the history is read.
  std::string completed, open;
  ExportOrdersCsvResult result;
  for (std::string* file : {&completed, &open}) {
    // A file's rows are never longer than the reply in practice; capacity
    // that is never written to is not resident, so this costs no memory
    // and spares the copies of a growing buffer.
    if (file == &completed ? o.include_completed : o.include_open) file->reserve(text->size());
    file->append(kCsvMark);
    file->append(csv_header(english));
  }
  Status st = scan_history(*text, [&](const HistoryElement& e) {
    const auto created = item_created_date(e);
    if (!created || *created < *from || *created > *to) return;
    const TextKey& status = e.status_key();
    if (status.is_text && is_completed_status(status.value)) {
      if (!o.include_completed) return;
      append_csv_row(completed, e);
      ++result.completed_count;
    } else {
      if (!o.include_open) return;
      append_csv_row(open, e);
      ++result.open_count;
    }
  });
  if (!st) co_return st.take_error();
  text->clear();
  text->shrink_to_fit();

  remove_stale_export_temporaries(dir);
  for (const bool is_completed : {true, false}) {
    if (!(is_completed ? o.include_completed : o.include_open)) continue;
    const std::string name = csv_file_name(is_completed, english, *from, *to);
    if (Status w = write_file_replacing(dir, name, is_completed ? completed : open); !w) {
      co_return AppError::msg("Write failed: " + w.error().message());
    }
    result.files.push_back((dir / name).string());
  }
  co_return json::write(result);
}

Status register_history_commands(Dispatcher& d) {
  Status st = d.add("orders_history", orders_history);
  if (st.ok()) st = d.add("export_orders_csv", export_orders_csv);
  return st;
}

}  // namespace commands
