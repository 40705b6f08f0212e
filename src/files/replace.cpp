#include "files/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace files {
namespace {

std::mutex& fault_mutex() {
  static std::mutex m;
  return m;
}
testing::WriteFault& fault_hook() {
  static testing::WriteFault f;
  return f;
}

int injected(testing::WriteStep step) {
  std::lock_guard lock(fault_mutex());
  return fault_hook() ? fault_hook()(step) : 0;
}

AppError os_error(int err) { return AppError::msg(std::error_code(err, std::generic_category()).message()); }

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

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

// A fresh name of `temp`'s pattern in `dir`, created owner-only and opened
// for writing.
int create_temp(const std::filesystem::path& dir, const TempName& temp, std::string& path) {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string file(temp.prefix);
    for (int i = 0; i < 6; ++i) file += kChars[pick(rd)];
    file += temp.suffix;
    path = (dir / file).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) continue;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// The process's umask, read without changing it (umask(2) would change it
// for every thread at once). Unknown: all bits for group and others.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    } catch (const std::exception&) {
      break;
    }
  }
  return 077;
}

Status write_all(int fd, std::string_view data) {
  if (int e = injected(testing::WriteStep::Write)) return os_error(e);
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

// Gives the file open at `fd` the mode `mode` narrowed by the umask. Only
// once it has its name: until then a kill leaves a hidden file that no one
// else may read. A file system without Unix modes (FAT) refuses the change
// and keeps its own, which is no reason to fail.
void set_final_mode(int fd, mode_t mode) {
  const mode_t final_mode = mode & ~current_umask() & 07777;
  if (struct stat st{}; ::fstat(fd, &st) == 0 && (st.st_mode & 07777) != final_mode) (void)::fchmod(fd, final_mode);
}

// Whether the file of `st` was last modified kStaleAge or longer ago; a time
// in the future (a clock set back) is not.
bool unmodified_for_long(const struct stat& st) {
  const auto modified = std::chrono::seconds{st.st_mtim.tv_sec} + std::chrono::nanoseconds{st.st_mtim.tv_nsec};
  return std::chrono::system_clock::now().time_since_epoch() - modified >= kStaleAge;
}

// Flushes the directory entry of a rename; best effort.
void sync_dir(const std::filesystem::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) (void)::fsync(d.get());
}

}  // namespace

bool TempName::matches(std::string_view file_name) const {
  if (file_name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (!file_name.starts_with(prefix) || !file_name.ends_with(suffix)) return false;
  const std::string_view middle = file_name.substr(prefix.size(), 6);
  return std::all_of(middle.begin(), middle.end(), is_name_char);
}

Status replace_file(const std::filesystem::path& dir, std::string_view name, std::string_view bytes,
                    const TempName& temp) {
  const std::filesystem::path target = dir / name;
  std::string tmp;
  if (int e = injected(testing::WriteStep::Create)) return os_error(e);
  Fd fd(create_temp(dir, temp, tmp));
  if (fd.get() < 0) return os_error(errno);

  auto fail = [&](AppError err) -> Status {
    fd.reset();
    ::unlink(tmp.c_str());
    return err;
  };
  if (int e = injected(testing::WriteStep::Lock)) return fail(os_error(e));
  // A file system without locks still gets the file written: its age alone
  // then keeps it from remove_temporaries.
  (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
  if (auto st = write_all(fd.get(), bytes); !st) return fail(st.take_error());
  if (int e = injected(testing::WriteStep::Sync)) return fail(os_error(e));
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  // A copy of the descriptor keeps the lock until the name is taken, and
  // gives the file its mode once it has the name.
  const Fd kept(::dup(fd.get()));
  if (kept.get() < 0) return fail(os_error(errno));
  if (fd.reset() != 0) return fail(os_error(errno));
  if (int e = injected(testing::WriteStep::Rename)) return fail(os_error(e));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error(errno));
  set_final_mode(kept.get(), temp.mode);
  sync_dir(dir);
  return error::ok_status();
}

void remove_temporaries(const std::filesystem::path& dir, const TempName& temp) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!temp.matches(it->path().filename().native())) continue;
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() != std::filesystem::file_type::regular) continue;
    Fd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // A second name means someone keeps the file under it; a recent file may
    // be a writer's, in this process or another, that has not locked it yet.
    if (st.st_nlink != 1 || !unmodified_for_long(st)) continue;
    // A writer holds its temporary file locked until it is renamed or removed.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name may have been taken by another file since it was opened.
    struct stat now {};
    if (::lstat(it->path().c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) continue;
    (void)::unlink(it->path().c_str());
  }
}

FileText read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {errno == ENOENT ? ReadKind::Missing : ReadKind::Unreadable, {}};
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return {ReadKind::TooLarge, {}};
  }
  std::string text;
  char buf[16384];
  for (;;) {
    // One byte past the bound tells a file that grew since fstat.
    const std::size_t room = max_bytes - std::min(max_bytes, text.size());
    const std::size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {ReadKind::Unreadable, {}};
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > room) return {ReadKind::TooLarge, {}};
    text.append(buf, static_cast<std::size_t>(n));
  }
  return {ReadKind::Ok, std::move(text)};
}

namespace testing {
void set_write_fault(WriteFault fault) {
  std::lock_guard lock(fault_mutex());
  fault_hook() = std::move(fault);
}
}  // namespace testing

}  // namespace files
