// The page files compiled into the program and how a request path finds one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace assets {

// One file of the table, without its bytes.
struct FileInfo {
  std::string_view path;  // "/index.html", "/assets/index-….js", …
  std::string_view mime;
  std::size_t stored_size;
  std::size_t plain_size;
  bool compressed;
};

// A file as served: the table path that matched, its content type, whether
// it is a page document (served with the content security policy) and its
// plain bytes.
struct Asset {
  std::string_view path;
  std::string_view mime;
  bool is_html = false;
  std::string bytes;
};

// The request path as looked up: percent-decoded, one trailing "/" dropped,
// empty meaning "/index.html".
std::string normalize_request_path(std::string_view raw);

// The table entry a request path resolves to: the path itself, then with
// ".html" added, then with "/index.html" added, then "/index.html". Null only
// when the table holds no page document.
const FileInfo* resolve(std::string_view raw_path);
// The same rules over any table sorted by path.
const FileInfo* resolve_in(std::span<const FileInfo> table, std::string_view raw_path);

// resolve() plus the decompressed bytes. Empty only when there is no page
// document or the stored bytes do not decompress to their recorded size (a
// fault of the build).
std::optional<Asset> find(std::string_view raw_path);

// Every file of the table, sorted by path.
std::span<const FileInfo> files();

// The policy of the page document as configured, without script-src.
std::string_view base_policy();

// The hashes of the page's script modules, in the order main module,
// notification module, start-at-login module: "'sha256-…'" each.
std::span<const std::string_view> script_hashes();
// The table paths of those modules, in the same order.
std::span<const std::string_view> script_paths();

// The Content-Security-Policy header value of a page document: the base
// policy plus "; script-src 'self'" and the script hashes.
const std::string& content_security_policy();

}  // namespace assets
