#include "commands/csv_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>

#include "json/number.h"
#include "json/writer.h"

namespace commands {
namespace {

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
  if (strip_quotes) {
    while (!cell.empty() && cell.front() == '"') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == '"') cell.remove_suffix(1);
  }
  append_csv_cell(out, cell);
}

void append_text_cell(std::string& out, const TextKey& k) {
  if (k.is_text) append_csv_cell(out, k.value);
}

std::mutex& fault_mutex() {
  static std::mutex m;
  return m;
}
testing::CsvWriteFault& fault_hook() {
  static testing::CsvWriteFault f;
  return f;
}

int injected(testing::CsvWriteStep step) {
  std::lock_guard lock(fault_mutex());
  return fault_hook() ? fault_hook()(step) : 0;
}

AppError os_error(int err) { return AppError::msg(std::error_code(err, std::generic_category()).message()); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int reset() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// A fresh name in `dir` opened with O_EXCL and O_NOFOLLOW, so nothing that
// already exists there (a planted link included) is ever opened. The mode
// 0666 is narrowed by the umask, as for any file the user creates.
int create_temp(const std::filesystem::path& dir, std::string& path) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08x%04x", rd(), counter.fetch_add(1) & 0xFFFF);
    path = (dir / (".morvalisto-" + std::string(suffix) + ".tmp")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

Status write_all(int fd, std::string_view data) {
  if (int e = injected(testing::CsvWriteStep::Write)) return os_error(e);
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return error::ok_status();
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
  if (guard) out += '\'';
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
  if (english) name += completed ? "completed-" : "open-";
  else name += completed ? "zrealizowane-" : "niezrealizowane-";
  name += format_iso_date(from);
  name += '_';
  name += format_iso_date(to);
  name += ".csv";
  return name;
}

Status write_file_replacing(const std::filesystem::path& dir, std::string_view name, std::string_view bytes) {
  const std::filesystem::path target = dir / name;
  std::string tmp;
  if (int e = injected(testing::CsvWriteStep::Create)) return os_error(e);
  Fd fd(create_temp(dir, tmp));
  if (fd.get() < 0) return os_error(errno);

  auto fail = [&](AppError err) -> Status {
    fd.reset();
    ::unlink(tmp.c_str());
    return err;
  };
  if (auto st = write_all(fd.get(), bytes); !st) return fail(st.take_error());
  if (int e = injected(testing::CsvWriteStep::Sync)) return fail(os_error(e));
  // Flushed before the rename, so after a crash the name holds the old file
  // or the whole new one.
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  if (fd.reset() != 0) return fail(os_error(errno));
  if (int e = injected(testing::CsvWriteStep::Rename)) return fail(os_error(e));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error(errno));
  return error::ok_status();
}

namespace testing {
void set_csv_write_fault(CsvWriteFault fault) {
  std::lock_guard lock(fault_mutex());
  fault_hook() = std::move(fault);
}
}  // namespace testing

}  // namespace commands
