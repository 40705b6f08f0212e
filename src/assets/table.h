// The table of page files compiled into the program (filled in by the
// generated source; see assets.h for the lookup).
#pragma once

#include <cstddef>
#include <string_view>

namespace assets::detail {

struct StoredFile {
  std::string_view path;  // begins with "/"
  std::string_view mime;
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t plain_size;
  bool compressed;  // zlib stream when true, plain bytes otherwise
};

// Sorted by path (byte order).
extern const StoredFile kFiles[];
extern const std::size_t kFileCount;

// 'sha256-<base64>' of the script modules: main, notification, start at login.
extern const std::string_view kScriptHashes[];
extern const std::size_t kScriptHashCount;
// Table paths of those modules, in the same order.
extern const std::string_view kScriptPaths[];

}  // namespace assets::detail
