/*
 * Builds, checks and removes a per-user XDG autostart desktop entry that starts this program with
 * kAutostartArg. The free functions resolve the entry's path (XDG_CONFIG_HOME, else HOME or the
 * password database, under .config) and the program to start ($APPIMAGE, else /proc/self/exe).
 * exec_line turns an argument vector into the Exec value: each argument is quoted on its own, the
 * arguments are joined with spaces, and the whole line is then escaped as a string value.
 * Autostart::for_current_user combines the two lookups. enable writes contents() through a
 * temporary file and a rename, is_enabled reads the entry back, and disable unlinks it.
 */
#include "desktop/autostart.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "build_config.h"
#include "json/text.h"

namespace startup {

namespace {

// Characters that force double quotes; tab and newline are among them, and carriage return is
// tested beside this set in the quoting loop.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// err 0 means no errno applies, so only "autostart: " and `what` remain; otherwise the strerror
// text follows after ": ".
AppError failure(std::string_view what, int err) {
  std::string m = "autostart: ";
  m += what;
  if (err != 0) {
    m += ": ";
    m += std::strerror(err);
  }
  return AppError::msg(m);
}

// Also drops a trailing carriage return, so the lines of a CRLF entry compare equal to their LF
// forms.
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// An empty variable counts as unset, so XDG_CONFIG_HOME= falls back to HOME.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<std::string> quote_exec_arg(std::string_view arg) {
  if (!json::is_valid_utf8(arg)) return std::nullopt;
  // An empty argument is written as "" so it still stands as one argument.
  bool needs_quotes = arg.empty();
  for (unsigned char c : arg) {
    // Any other control byte, or DEL, makes the argument unwritable; carriage return is allowed
    // but forces quotes.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return std::nullopt;
    if (c == '\r' || kReserved.find(static_cast<char>(c)) != std::string_view::npos) needs_quotes = true;
  }
  std::string out;
  if (needs_quotes) out += '"';
  for (char c : arg) {
    // Percent is doubled whether or not the argument is quoted, e.g. a b% becomes "a b%%".
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Backslash escaping applies only inside quotes: a$b becomes "a\$b", and escape_desktop_value
    // later turns that backslash into two in the file.
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (needs_quotes) out += '"';
  return out;
}

std::string escape_desktop_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One unwritable argument fails the whole line; an empty argv gives an empty value.
std::optional<std::string> exec_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& arg : argv) {
    auto q = quote_exec_arg(arg);
    if (!q) return std::nullopt;
    if (!line.empty()) line += ' ';
    line += *q;
  }
  return escape_desktop_value(line);
}

std::optional<std::filesystem::path> autostart_entry_path() {
  std::filesystem::path config;
  if (auto x = env_value("XDG_CONFIG_HOME"); x && std::filesystem::path(*x).is_absolute()) {
    config = *x;
  } else {
    std::optional<std::string> home = env_value("HOME");
    if (!home) {
      // The password entry of the real user id is tried only when HOME is unset or empty; a
      // relative home gives nullopt.
      if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
        home = std::string(pw->pw_dir);
      }
    }
    if (!home || !std::filesystem::path(*home).is_absolute()) return std::nullopt;
    config = std::filesystem::path(*home) / ".config";
  }
  return config / "autostart" / (std::string(BRV_APP_ID) + ".desktop");
}

std::optional<std::string> autostart_program() {
  // A relative $APPIMAGE is ignored, and the running binary is used instead.
  if (auto image = env_value("APPIMAGE"); image && std::filesystem::path(*image).is_absolute()) return image;
  std::error_code ec;
  // Fails where /proc is not mounted, which leaves the program unresolved.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.string();
}

Autostart::Autostart(std::filesystem::path entry, std::string program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

Result<Autostart> Autostart::for_current_user() {
  auto entry = autostart_entry_path();
  if (!entry) return failure("no home directory", 0);
  auto program = autostart_program();
  if (!program) return failure("cannot resolve the executable", 0);
  return Autostart(std::move(*entry), std::move(*program));
}

Result<std::string> Autostart::contents() const {
  // Fails when the program path holds control characters or invalid UTF-8.
  auto exec = exec_line({program_, std::string(kAutostartArg)});
  if (!exec) return failure("the executable path cannot be written to a desktop entry", 0);
  std::string s =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=Morvalisto! Dostawca\n"
      "Name[en]=Morvalisto! Provider\n";
  s += "Exec=" + *exec + "\n";
  s += "Terminal=false\n"
       "X-GNOME-Autostart-enabled=true\n";
  return s;
}

Result<bool> Autostart::is_enabled() const {
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing; a directory or other
  // non-regular file counts as disabled.
  const auto st = std::filesystem::status(entry_, ec);
  if (!std::filesystem::exists(st)) return false;
  if (!std::filesystem::is_regular_file(st)) return false;
  std::ifstream in(entry_, std::ios::binary);
  if (!in) return failure("cannot read " + entry_.string(), errno);
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    if (t.starts_with('[')) {
      // Only keys of the [Desktop Entry] group count; any other header stops checking until that
      // group appears again.
      in_main_group = t == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(std::string_view(t).substr(0, eq));
    const std::string value = trim(std::string_view(t).substr(eq + 1));
    // Any other value, such as Hidden=false, is ignored, so an entry without these keys is
    // enabled.
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) return false;
  }
  return true;
}

Status Autostart::enable() const {
  auto text = contents();
  if (!text) return text.take_error();
  const auto dir = entry_.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return failure("cannot create " + dir.string(), ec.value());

  // The temporary file sits in the target directory so the rename stays on one filesystem;
  // mkostemp replaces the XXXXXX.
  std::string tmp = (dir / ("." + entry_.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return failure("cannot write in " + dir.string(), errno);
  // errno is saved before close and unlink can overwrite it.
  const auto fail = [&](std::string_view what) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return failure(what, err);
  };
  std::string_view rest = *text;
  // write may take only part of the buffer, so the rest is sent until nothing remains; EINTR
  // retries the write.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write failed");
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // mkostemp creates the file with mode 0600; the entry is made readable to others.
  if (::fchmod(fd, 0644) != 0) return fail("chmod failed");
  if (::fsync(fd) != 0) return fail("fsync failed");
  // The descriptor is gone after close, so this path unlinks without the lambda, which would close
  // it again.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return failure("close failed", err);
  }
  if (::rename(tmp.c_str(), entry_.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return failure("cannot replace " + entry_.string(), err);
  }
  // Syncs the directory so the rename persists; a failure here is ignored because the entry is
  // already in place.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return error::ok_status();
}

Status Autostart::disable() const {
  // A missing entry (ENOENT) counts as success, so disabling twice works.
  if (::unlink(entry_.c_str()) != 0 && errno != ENOENT) return failure("cannot remove " + entry_.string(), errno);
  return error::ok_status();
}

}  // namespace startup
