#include "config/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/settings_reader.h"
#include "i18n/lang.h"
#include "json/text.h"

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

}  // namespace

namespace testing {
void set_persist_fault(PersistFault fault) {
  std::lock_guard lock(fault_mutex());
  fault_hook() = std::move(fault);
}
}  // namespace testing

Status persist_settings(const std::filesystem::path& dir, const AppSettings& settings) {
  const std::string text = settings.to_public().to_pretty_json();
  const std::filesystem::path target = dir / kSettingsFileName;
  std::string tmp = (dir / ".settings.json.XXXXXX").string();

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
  AppSettings settings = AppSettings::defaults();

  const FileText read = read_file(file);
  bool unreadable = read.kind == ReadKind::Unreadable;
  if (read.kind == ReadKind::Ok) {
    if (!json::is_valid_utf8(read.text)) {
      unreadable = true;
    } else if (auto p = read_public_settings(read.text); p.ok()) {
      settings.apply_public(p.value());
    } else {
      unreadable = true;
    }
  }
  if (unreadable) {
    // Keep the user's bytes before the defaults replace them.
    (void)::rename(file.c_str(), (state.data_dir / kBadSettingsFileName).c_str());
  }

  settings.apply_env_secrets();
  i18n::set_lang(i18n::lang_from_setting(settings.language));
  (void)persist_settings(state.data_dir, settings);
  (void)state.settings.try_set(std::move(settings));
}

}  // namespace config
