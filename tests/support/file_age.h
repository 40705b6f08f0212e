// Planted files given the age of a file that a writer left that long ago: the
// clean-up of temporary files goes by it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

namespace testsupport {

// Sets the modification time of `path` itself (a link, not what it points to)
// to `age` before now; a negative age puts it in the future.
inline void set_age(const std::filesystem::path& path, std::chrono::seconds age) {
  const auto when = (std::chrono::system_clock::now() - age).time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const struct timespec times[2] = {
      {.tv_sec = 0, .tv_nsec = UTIME_OMIT},
      {.tv_sec = seconds.count(), .tv_nsec = std::chrono::nanoseconds(when - seconds).count()},
  };
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace testsupport
