/*
 * Serves the page files compiled into the program. A lookup table of paths, types and sizes is
 * built once from detail::kFiles; request paths are normalized and resolved against it by binary
 * search with fallbacks; and the matching stored bytes are decompressed on each find(). The
 * content security policy for page documents is assembled once from the base policy and the script
 * hashes. lookup() relies on the table keeping kFiles' sorted order, and stored() relies on it
 * keeping kFiles' indices.
 */
#include "assets/assets.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "assets/table.h"

namespace assets {
namespace {

constexpr std::string_view kBasePolicy =
    "default-src 'self'; img-src 'self' data: https: http:; "
    "style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost";

constexpr std::string_view kIndex = "/index.html";

// One hex digit's value, or -1 so that the caller keeps a malformed escape as written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies kFiles in order on first use, so an entry's index here equals its index in kFiles.
const std::vector<FileInfo>& table() {
  static const std::vector<FileInfo> infos = [] {
    std::vector<FileInfo> v;
    v.reserve(detail::kFileCount);
    for (std::size_t i = 0; i < detail::kFileCount; ++i) {
      const auto& f = detail::kFiles[i];
      v.push_back(FileInfo{f.path, f.mime, f.stored_size, f.plain_size, f.compressed});
    }
    return v;
  }();
  return infos;
}

// Binary search, so `t` must be sorted by path in byte order; only an exact path match is
// returned.
const FileInfo* lookup(std::span<const FileInfo> t, std::string_view path) {
  auto it =
      std::lower_bound(t.begin(), t.end(), path, [](const FileInfo& f, std::string_view p) { return f.path < p; });
  if (it != t.end() && it->path == path) return &*it;
  return nullptr;
}

// Maps a table entry back to its stored file by pointer offset; `info` must point into table().
const detail::StoredFile& stored(const FileInfo* info) {
  return detail::kFiles[static_cast<std::size_t>(info - table().data())];
}

// Returns nullopt when the sizes do not fit zlib's length types, when uncompress fails, or when it
// yields a length other than plain_size.
std::optional<std::string> plain_bytes(const detail::StoredFile& f) {
  if (!f.compressed) return std::string(reinterpret_cast<const char*>(f.data), f.stored_size);
  if (f.stored_size > UINT_MAX || f.plain_size > ULONG_MAX) return std::nullopt;
  std::string out(f.plain_size, '\0');
  uLongf out_len = static_cast<uLongf>(f.plain_size);
  // uncompress() needs a non-null destination even for empty output.
  Bytef scratch = 0;
  Bytef* dest = out.empty() ? &scratch : reinterpret_cast<Bytef*>(out.data());
  if (out.empty()) out_len = 1;
  const int rc = uncompress(dest, &out_len, f.data, static_cast<uLong>(f.stored_size));
  if (rc != Z_OK || out_len != f.plain_size) return std::nullopt;
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string normalize_request_path(std::string_view raw) {
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Decodes only when two characters follow the '%' and both are hex. For example, "/a%2Fb"
    // becomes "/a/b", while "/a%zz" and a trailing "%4" stay as written.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int hi = hex_value(raw[i + 1]);
      const int lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    path.push_back(raw[i]);
  }
  // Only one trailing slash is dropped, so "/" becomes empty and then "/index.html".
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = kIndex;
  return path;
}

// For example, "/settings/" tries "/settings", then "/settings.html", then "/settings/index.html",
// and finally falls back to "/index.html".
const FileInfo* resolve_in(std::span<const FileInfo> t, std::string_view raw_path) {
  const std::string path = normalize_request_path(raw_path);
  if (const FileInfo* f = lookup(t, path)) return f;
  if (const FileInfo* f = lookup(t, path + ".html")) return f;
  if (const FileInfo* f = lookup(t, path + "/index.html")) return f;
  return lookup(t, kIndex);
}

const FileInfo* resolve(std::string_view raw_path) { return resolve_in(table(), raw_path); }

std::optional<Asset> find(std::string_view raw_path) {
  const FileInfo* info = resolve(raw_path);
  if (info == nullptr) return std::nullopt;
  auto bytes = plain_bytes(stored(info));
  if (!bytes) return std::nullopt;
  return Asset{info->path, info->mime, ends_with(info->path, ".html"), std::move(*bytes)};
}

std::span<const FileInfo> files() { return table(); }

std::string_view base_policy() { return kBasePolicy; }

std::span<const std::string_view> script_hashes() { return {detail::kScriptHashes, detail::kScriptHashCount}; }

std::span<const std::string_view> script_paths() { return {detail::kScriptPaths, detail::kScriptHashCount}; }

const std::string& content_security_policy() {
  // Built on the first call; the returned reference stays valid for the life of the process.
  static const std::string policy = [] {
    std::string p(kBasePolicy);
    p += "; script-src 'self'";
    for (std::string_view h : script_hashes()) {
      p += ' ';
      p += h;
    }
    return p;
  }();
  return policy;
}

}  // namespace assets
