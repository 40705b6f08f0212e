/*
 * Builds the order-history CSV text and writes it to disk. build_csv_rows emits the byte-order
 * mark, the header of the chosen language, and one row per element through append_csv_row. Ids and
 * coordinates are written as raw values; every other column is a text cell guarded and quoted by
 * append_csv_cell. Writing and cleanup go to files::replace_file and files::remove_temporaries
 * with the same kTemporary naming pattern, so the cleanup looks for the names the writer uses.
 */
#include "commands/csv_export.h"

#include "files/replace.h"
#include "json/number.h"
#include "json/writer.h"

namespace commands {
namespace {

// The finished file is readable as the user's umask allows, as any file they save.
constexpr files::TempName kTemporary{.prefix = ".morvalisto-", .suffix = ".tmp", .mode = 0666};

bool needs_guard(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

// A raw value cell (id, lat, lng): a JSON number or null as the JSON writer
// renders it, which no reader takes for a formula or a separator; any other
// value as its JSON text, treated like a text cell.
void append_value_cell(std::string& out, const std::optional<nlohmann::json>& v, bool strip_quotes) {
  // An absent value leaves the cell empty, while a JSON null is written as the word null.
  if (!v) return;
  switch (v->type()) {
    case nlohmann::json::value_t::number_unsigned:
      json::append_u64(out, v->get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_integer:
      json::append_i64(out, v->get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      json::append_double(out, v->get<double>());
      return;
    case nlohmann::json::value_t::null:
      out += "null";
      return;
    default:
      break;
  }
  const std::string text = json::dump(*v);
  std::string_view cell = text;
  // For the id column the JSON quotes around a string id are dropped. The dump gives "A7" with its
  // quotes, and the cell gets A7; objects and arrays keep their full text.
  if (strip_quotes) {
    while (!cell.empty() && cell.front() == '"') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == '"') cell.remove_suffix(1);
  }
  append_csv_cell(out, cell);
}

void append_text_cell(std::string& out, const TextKey& k) {
  // A key that is not text leaves its cell empty; the row still writes the comma around it.
  if (k.is_text) append_csv_cell(out, k.value);
}

}  // namespace

std::string_view csv_header(bool english) {
  return english ? "id,status,type,description,customer_city,lat,lng,created_at,updated_at,customer_pesel\n"
                 : "id,status,typ,opis,miasto_klienta,lat,lng,utworzono,zakonczono,pesel_klienta\n";
}

void append_csv_cell(std::string& out, std::string_view text) {
  const bool guard = needs_guard(text);
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) {
    if (guard) out += '\'';
    out.append(text);
    return;
  }
  out += '"';
  // The guard goes inside the quotes, so =1,2 becomes "'=1,2".
  if (guard) out += '\'';
  // Each pass copies the text up to and including the next quote, then adds a second quote: a"b
  // becomes "a""b".
  for (;;) {
    const std::size_t q = text.find('"');
    if (q == std::string_view::npos) break;
    out.append(text.substr(0, q + 1));
    out += '"';
    text.remove_prefix(q + 1);
  }
  out.append(text);
  out += '"';
}

std::string csv_escape(std::string_view text) {
  std::string out;
  append_csv_cell(out, text);
  return out;
}

void append_csv_row(std::string& out, const HistoryElement& e) {
  append_value_cell(out, e.id, true);
  out += ',';
  append_text_cell(out, e.status_key());
  out += ',';
  append_text_cell(out, e.type_key());
  out += ',';
  append_text_cell(out, e.description);
  out += ',';
  append_text_cell(out, e.city);
  out += ',';
  append_value_cell(out, e.latitude, false);
  out += ',';
  append_value_cell(out, e.longitude, false);
  out += ',';
  append_text_cell(out, e.created_at);
  out += ',';
  append_text_cell(out, e.updated_at);
  out += ',';
  append_text_cell(out, e.customer_pesel);
  out += '\n';
}

std::string build_csv_rows(std::span<const HistoryElement> elements, bool english) {
  std::string out;
  out.append(kCsvMark);
  out.append(csv_header(english));
  for (const HistoryElement& e : elements) append_csv_row(out, e);
  return out;
}

std::string csv_file_name(bool completed, bool english, std::chrono::year_month_day from,
                          std::chrono::year_month_day to) {
  std::string name = "morvalisto-";
  // The flags choose the words; the dates come from format_iso_date, with the start date first and
  // an underscore between the two.
  if (english) name += completed ? "completed-" : "open-";
  else name += completed ? "zrealizowane-" : "niezrealizowane-";
  name += format_iso_date(from);
  name += '_';
  name += format_iso_date(to);
  name += ".csv";
  return name;
}

Status write_file_replacing(const std::filesystem::path& dir, std::string_view name, std::string_view bytes) {
  return files::replace_file(dir, name, bytes, kTemporary);
}

void remove_stale_export_temporaries(const std::filesystem::path& dir) { files::remove_temporaries(dir, kTemporary); }

}  // namespace commands
