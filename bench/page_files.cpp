// The embedded page files for the bare web view of bench/startup.sh, behind a
// C interface: the same lookup and bytes the program serves.
#include "bench/page_files.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "assets/assets.h"

namespace {

char* copy(std::string_view s) {
  auto* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

}  // namespace

extern "C" int bench_page_file(const char* path, struct bench_file* out) {
  std::optional<assets::Asset> a = assets::find(path != nullptr ? path : "/");
  if (!a) return 0;
  out->size = a->bytes.size();
  out->body = copy(a->bytes);
  out->mime = copy(a->mime);
  out->csp = a->is_html ? copy(assets::content_security_policy()) : nullptr;
  return out->body != nullptr && out->mime != nullptr ? 1 : 0;
}

extern "C" void bench_page_file_free(struct bench_file* f) {
  std::free(f->body);
  std::free(f->mime);
  std::free(f->csp);
  f->body = f->mime = f->csp = nullptr;
}
