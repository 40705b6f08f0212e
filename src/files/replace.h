// Files that are replaced whole: the bytes go to a new temporary file beside
// the target, are flushed to disk and the temporary file is renamed over the
// name, so a crash or a full disk leaves the old file or the new one, never a
// part.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "error/result.h"

namespace files {

// How the temporary files of one kind of file are named: the prefix, six
// ASCII letters or digits, the suffix. `mode` (narrowed by the umask) is the
// mode of the finished file, given once it has its name; until then the
// temporary file is readable by its owner only.
struct TempName {
  std::string_view prefix;
  std::string_view suffix;
  mode_t mode;

  bool matches(std::string_view file_name) const;
};

// Creates or replaces `dir`/`name` whole with `bytes`. The temporary file is
// opened with O_EXCL and O_NOFOLLOW, so nothing that already exists is ever
// opened, and a link planted at the name is replaced, never followed; right
// after it is created it is locked (flock) until it has the name, which with
// its fresh modification time tells remove_temporaries that it is in use. On
// failure the earlier file is untouched and the temporary file removed; the
// failure carries the operating system's text (AppError Other). `dir` is not
// created.
Status replace_file(const std::filesystem::path& dir, std::string_view name, std::string_view bytes,
                    const TempName& temp);

// How long a temporary file that no one holds locked must have gone
// unmodified before it is taken for a killed writer's: far longer than a
// writer in another process takes from creating its file to locking it, or,
// where the file system has no locks, to write and flush it whole; short
// enough that customer data does not linger long after a kill.
inline constexpr std::chrono::minutes kStaleAge{10};

// Removes the temporary files in `dir` whose names match `temp` and that a
// killed writer left behind: regular files of this user with no other name,
// that no writer holds locked and that were last modified kStaleAge or longer
// ago (not in the future). Writers in this process or another (a second
// session of the same user) may run meanwhile: a file they have created but
// not yet locked is too recent to go. Links, folders, files with a second
// name and files being written are left alone.
void remove_temporaries(const std::filesystem::path& dir, const TempName& temp);

enum class ReadKind { Missing, Unreadable, TooLarge, Ok };
struct FileText {
  ReadKind kind;
  std::string text;  // empty unless kind is Ok
};
// The whole content of `path`, or TooLarge for a file of more than
// `max_bytes`, of which no more than `max_bytes` + 1 bytes are read.
FileText read_file(const std::filesystem::path& path, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

namespace testing {
// Steps of replace_file where a test can inject a failure. Lock comes after
// the temporary file is created and before it is locked; a failure injected
// there fails the write as at any other step.
enum class WriteStep { Create, Lock, Write, Sync, Rename };
// Returns an errno value to fail the step with, or 0 to let it run.
using WriteFault = std::function<int(WriteStep)>;
// Installs (or, with an empty function, removes) the fault hook.
void set_write_fault(WriteFault fault);
}  // namespace testing

}  // namespace files
