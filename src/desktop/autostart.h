// The start-at-login entry: an XDG autostart desktop file for this user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace startup {

// The one launch argument of the entry.
inline constexpr std::string_view kAutostartArg = "--minimized";

// `arg` as one argument of a desktop entry's Exec key, before the key's own
// string escaping: plain when nothing needs quoting, else double-quoted with
// " ` $ \ escaped; "%" doubled. nullopt when it cannot be written (control
// characters other than tab and newline, invalid UTF-8).
std::optional<std::string> quote_exec_arg(std::string_view arg);

// A string value of a desktop entry (\\ \n \t \r escaped).
std::string escape_desktop_value(std::string_view value);

// The Exec value as written in the file; nullopt when an argument cannot be written.
std::optional<std::string> exec_line(const std::vector<std::string>& argv);

// $XDG_CONFIG_HOME/autostart/<app id>.desktop ($HOME/.config when
// XDG_CONFIG_HOME is unset, empty or relative); nullopt without a home.
std::optional<std::filesystem::path> autostart_entry_path();

// The program to start: $APPIMAGE when running from an AppImage (the mounted
// image disappears at exit), else this executable.
std::optional<std::string> autostart_program();

class Autostart {
 public:
  Autostart(std::filesystem::path entry, std::string program);
  // For this user and this program; an error names what could not be resolved.
  static Result<Autostart> for_current_user();

  // True when the entry exists and is not switched off (Hidden=true or
  // X-GNOME-Autostart-enabled=false).
  Result<bool> is_enabled() const;
  // Writes the entry atomically (temporary file, fsync, rename).
  Status enable() const;
  // Removes the entry; succeeds when there is none.
  Status disable() const;

  const std::filesystem::path& entry() const { return entry_; }
  // The whole file enable() writes.
  Result<std::string> contents() const;

 private:
  std::filesystem::path entry_;
  std::string program_;
};

}  // namespace startup
