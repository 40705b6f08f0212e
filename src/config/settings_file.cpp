#include "config/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n/lang.h"
#include "json/reader.h"
#include "json/text.h"
#include "runtime/log.h"

namespace config {
namespace {

std::mutex& fault_mutex() {
  static std::mutex m;
  return m;
}
testing::PersistFault& fault_hook() {
  static testing::PersistFault f;
  return f;
}

int injected(testing::PersistStep step) {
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

Status write_all(int fd, std::string_view data) {
  if (int e = injected(testing::PersistStep::Write)) return os_error(e);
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

// Flushes the directory entry of a rename; best effort.
void sync_dir(const std::filesystem::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) (void)::fsync(d.get());
}

enum class ReadKind { Missing, Unreadable, Ok };
struct FileText {
  ReadKind kind;
  std::string text;
};

FileText read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {errno == ENOENT ? ReadKind::Missing : ReadKind::Unreadable, {}};
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {ReadKind::Unreadable, {}};
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return {ReadKind::Ok, std::move(text)};
}

// A temporary file of persist_settings (mkostemp fills the six places with
// ASCII letters and digits).
bool is_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + 6 || !name.starts_with(kTemporaryPrefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kTemporaryPrefix.size()), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Nothing else stores settings while the loader runs, so every temporary
// file of ours is left over from a store that was killed.
void remove_stale_temporaries(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_name(it->path().filename().native())) continue;
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() != std::filesystem::file_type::regular) continue;
    std::filesystem::remove(it->path(), kind_ec);
  }
}

// The file's values over the defaults. False when the text does not read;
// a value refused by its field's check keeps its default and is noted.
bool read_settings_text(const std::string& text, AppSettings& settings, std::vector<json::Error>& refused) {
  if (!json::is_valid_utf8(text)) return false;
  PublicSettings read = settings.to_public();
  if (json::read_into(text, read, {.refused = &refused})) return false;
  settings.apply_public(read);
  return true;
}

}  // namespace

namespace testing {
void set_persist_fault(PersistFault fault) {
  std::lock_guard lock(fault_mutex());
  fault_hook() = std::move(fault);
}
}  // namespace testing

Status persist_settings(const std::filesystem::path& dir, const AppSettings& settings) {
  const std::string text = json::write_pretty(settings.to_public());
  const std::filesystem::path target = dir / kSettingsFileName;
  std::string tmp = (dir / kTemporaryPrefix).string() + "XXXXXX";

  if (int e = injected(testing::PersistStep::Create)) return os_error(e);
  Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);

  auto fail = [&](AppError err) -> Status {
    fd.reset();
    ::unlink(tmp.c_str());
    return err;
  };

  if (auto st = write_all(fd.get(), text); !st) return fail(st.take_error());
  if (int e = injected(testing::PersistStep::Sync)) return fail(os_error(e));
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  if (fd.reset() != 0) return fail(os_error(errno));
  if (int e = injected(testing::PersistStep::Rename)) return fail(os_error(e));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error(errno));
  sync_dir(dir);
  return error::ok_status();
}

void load_persisted_settings(AppState& state) {
  const std::filesystem::path file = state.data_dir / kSettingsFileName;
  remove_stale_temporaries(state.data_dir);
  AppSettings settings = AppSettings::defaults();

  const FileText read = read_file(file);
  bool keep_aside = read.kind == ReadKind::Unreadable;
  if (read.kind == ReadKind::Ok) {
    std::vector<json::Error> refused;
    if (!read_settings_text(read.text, settings, refused)) {
      keep_aside = true;
    } else {
      for (const json::Error& e : refused) {
        diag::warn(std::string(kSettingsFileName) + ": " + e.describe() + "; the default takes its place");
        keep_aside = true;
      }
    }
  }
  if (keep_aside) {
    // Keep the user's bytes before the rewrite replaces them.
    (void)::rename(file.c_str(), (state.data_dir / kBadSettingsFileName).c_str());
  }

  settings.apply_env_secrets();
  i18n::set_lang(i18n::lang_from_setting(settings.language));
  (void)persist_settings(state.data_dir, settings);
  (void)state.settings.try_set(std::move(settings));
}

}  // namespace config
