/*
 * Tests the web page embedded in the program: how a raw request path is normalised and resolved to
 * a file, what the embedded file table holds, and the content security policy built from it.
 * resolve_in is exercised on a small hand-made table, while find, files, resolve, script_paths and
 * script_hashes run on the real one. Resolution falls back to the page document /index.html, and
 * the policy lists one hash per script path, so the script tests check both lists against the
 * bytes actually served.
 */
#include "assets/assets.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Hashes the bytes with SHA-256 and base64-encodes the 32-byte digest with EVP_EncodeBlock. That
// gives 44 characters ending in one "=" pad, plus a terminating NUL that fits the 64-byte buffer.
// With "'sha256-" in front and the closing quote, the result has 53 characters.
std::string csp_sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// Returns the text after the last '/'. With no '/', rfind gives npos and npos + 1 wraps to 0, so
// the whole string comes back.
std::string file_name(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

// ---- request path normalisation and resolution rules -------------------------

struct NormalizeCase {
  // The request path as it arrives.
  std::string_view raw;
  // The normalised path expected.
  std::string_view want;
};

// Empty and "/" become /index.html, and valid %XX escapes are decoded while invalid ones stay
// literal. Decoding happens before the one trailing "/" is dropped, so "/a%2F" ends as "/a", and
// "%2Findex.html" gains its leading "/" only by decoding.
TEST(AssetsPath, NormalizesRequestPaths) {
  const NormalizeCase cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/", "/assets"},
      {"//", "/"},  // only one trailing "/" goes
      {"/a%20b", "/a b"},
      {"%2Findex.html", "/index.html"},
      {"/%41%62", "/Ab"},
      {"/%e2%80%a6", "/\xe2\x80\xa6"},
      {"/100%", "/100%"},    // a lone "%" stays
      {"/x%4", "/x%4"},      // so does a cut-off escape
      {"/x%zz1", "/x%zz1"},  // and one that is not hex
      {"/a%2F", "/a"},       // the decoded "/" is a trailing one too
      {"/%00", std::string_view("/\0", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assets::normalize_request_path(c.raw), c.want) << "raw: " << c.raw;
  }
}

// A small table that has what the built page lacks: a folder with its own
// index and a page beside a folder of the same name.
class ResolveRules : public ::testing::Test {
 protected:
  // The entries are in path order. The fixture below erases by index, so the position of
  // "/index.html" matters.
  std::vector<assets::FileInfo> table_{
      {"/a.html", "text/html", 1, 1, false},
      {"/a/index.html", "text/html", 1, 1, false},
      {"/docs/index.html", "text/html", 1, 1, false},
      {"/index.html", "text/html", 1, 1, false},
      {"/x.js", "text/javascript", 1, 1, false},
  };
  std::string_view resolve(std::string_view raw) {
    const assets::FileInfo* f = assets::resolve_in(table_, raw);
    return f ? f->path : "<none>";
  }
};

// Lookups are tried in this order: the path itself, then without a trailing "/", then with
// ".html", then the folder's index.html, then the page document. Matching is case-sensitive, and a
// path without a leading "/" matches nothing but the page document.
TEST_F(ResolveRules, TriesPathThenHtmlThenFolderIndexThenPageDocument) {
  EXPECT_EQ(resolve("/x.js"), "/x.js");
  EXPECT_EQ(resolve("/x.js/"), "/x.js");
  EXPECT_EQ(resolve("/a"), "/a.html");  // ".html" wins over the folder index
  EXPECT_EQ(resolve("/a/"), "/a.html");
  EXPECT_EQ(resolve("/a/index.html"), "/a/index.html");
  EXPECT_EQ(resolve("/docs"), "/docs/index.html");
  EXPECT_EQ(resolve("/docs/"), "/docs/index.html");
  EXPECT_EQ(resolve("/d%6Fcs"), "/docs/index.html");
  EXPECT_EQ(resolve("/X.js"), "/index.html");  // letter case counts
  EXPECT_EQ(resolve("/nothing/here.png"), "/index.html");
  EXPECT_EQ(resolve("x.js"), "/index.html");  // looked up unchanged: no "/" is added
  EXPECT_EQ(resolve(""), "/index.html");
}

TEST_F(ResolveRules, NoPageDocumentMeansNoAnswerForUnknownPaths) {
  // Index 3 is "/index.html", so removing it leaves no page document to fall back on.
  table_.erase(table_.begin() + 3);
  EXPECT_EQ(resolve("/x.js"), "/x.js");
  EXPECT_EQ(resolve("/missing"), "<none>");
}

// ---- the embedded page ----------------------------------------------------------

TEST(EmbeddedPage, TableIsSortedAndEveryFileDecompressesToItsSize) {
  // Paths must be strictly ascending, so duplicates also fail. find must return the decompressed
  // bytes at their plain size, and a file may be stored compressed only if that made it strictly
  // smaller.
  const auto files = assets::files();
  ASSERT_FALSE(files.empty());
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    EXPECT_EQ(f.path.substr(0, 1), "/") << f.path;
    if (i > 0) {
      EXPECT_LT(files[i - 1].path, f.path);
    }
    // No path under /.vite/ may be embedded.
    EXPECT_EQ(f.path.find("/.vite/"), std::string_view::npos) << "build manifest embedded: " << f.path;
    const auto asset = assets::find(f.path);
    ASSERT_TRUE(asset.has_value()) << f.path;
    EXPECT_EQ(asset->path, f.path);
    EXPECT_EQ(asset->bytes.size(), f.plain_size) << f.path;
    if (f.compressed) {
      EXPECT_LT(f.stored_size, f.plain_size) << f.path;
    } else {
      EXPECT_EQ(f.stored_size, f.plain_size) << f.path;
    }
  }
}

// Requires three scripts and one stylesheet under /assets/, every .js and .css file named index-*,
// and at least one file under /brand/.
TEST(EmbeddedPage, HasThePartsThePageNeeds) {
  std::vector<std::string_view> scripts;
  std::vector<std::string_view> styles;
  for (const auto& f : assets::files()) {
    if (f.path.starts_with("/assets/") && f.path.ends_with(".js")) scripts.push_back(f.path);
    if (f.path.starts_with("/assets/") && f.path.ends_with(".css")) styles.push_back(f.path);
    if (f.path.ends_with(".js") || f.path.ends_with(".css")) {
      EXPECT_TRUE(file_name(f.path).starts_with("index-")) << f.path;
    }
  }
  EXPECT_EQ(scripts.size(), 3u);
  EXPECT_EQ(styles.size(), 1u);
  EXPECT_NE(assets::resolve("/index.html"), nullptr);
  bool brand = false;
  for (const auto& f : assets::files()) brand = brand || f.path.starts_with("/brand/");
  EXPECT_TRUE(brand);
}

// Each listed extension decides the MIME type and must occur at least once in the table; every PNG
// must also start with the 8-byte PNG signature.
TEST(EmbeddedPage, MimeTypesFollowTheExtension) {
  const std::pair<std::string_view, std::string_view> by_ext[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
  };
  std::set<std::string_view> covered;
  for (const auto& f : assets::files()) {
    for (const auto& [ext, mime] : by_ext) {
      if (f.path.ends_with(ext)) {
        EXPECT_EQ(f.mime, mime) << f.path;
        covered.insert(ext);
      }
    }
  }
  // covered holds distinct extensions, so a size of 5 means every kind appeared.
  EXPECT_EQ(covered.size(), std::size(by_ext)) << "the page should carry each kind of file";

  for (const auto& f : assets::files()) {
    if (!f.path.ends_with(".png")) continue;
    const auto png = assets::find(f.path);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << f.path;
  }
}

// Width and height from a PNG's header chunk; {0, 0} when it is no PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(std::string_view bytes) {
  // A header needs 24 bytes: the 8-byte signature, the chunk length at offset 8, the chunk type
  // "IHDR" at 12, then the width at 16 and the height at 20.
  if (bytes.size() < 24 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) ||
      bytes.substr(12, 4) != "IHDR") {
    return {0, 0};
  }
  // Reads four bytes big-endian, so 00 00 04 00 gives 1024.
  const auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// Each picture must come back under its own path, not as the page document, and must be a square
// PNG. An edge of 0 leaves the size unchecked beyond being square and non-zero.
TEST(EmbeddedPage, BrandPicturesAreServedAsPicturesOfTheirSize) {
  struct Case {
    std::string_view path;
    std::uint32_t edge;
  };
  // Rendered by the build from the artwork; none of them may fall back to
  // the page document.
  for (const Case& c : {Case{"/brand/sygnet_on_dark.png", 1024},
                        Case{"/brand/logo_color_1080x1080.png", 1080},
                        Case{"/brand/app_icon.png", 0}}) {
    SCOPED_TRACE(c.path);
    const auto a = assets::find(c.path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->path, c.path);
    EXPECT_EQ(a->mime, "image/png");
    EXPECT_FALSE(a->is_html);
    const auto [w, h] = png_size(a->bytes);
    EXPECT_GT(w, 0u);
    EXPECT_EQ(w, h);
    if (c.edge != 0) {
      EXPECT_EQ(w, c.edge);
    }
  }
}

// Each of these paths ends at the page document: "/index" by adding ".html", "/%69ndex.html" by
// decoding, "/assets/" because that folder has no index, and the rest because nothing matches.
TEST(EmbeddedPage, PageDocumentIsServedForTheRootAndForUnknownPaths) {
  for (std::string_view raw : {"",
                               "/",
                               "/index.html",
                               "/index",
                               "/nothing",
                               "/assets/",
                               "/brand/none.png",
                               "/screens/list",
                               "/%69ndex.html"}) {
    const auto a = assets::find(raw);
    ASSERT_TRUE(a) << raw;
    EXPECT_EQ(a->path, "/index.html") << raw;
    EXPECT_EQ(a->mime, "text/html") << raw;
    EXPECT_TRUE(a->is_html) << raw;
    EXPECT_THAT(a->bytes, HasSubstr("<div id=\"root\"></div>"));
  }
}

// is_html must be true exactly for .html files.
TEST(EmbeddedPage, OnlyPageDocumentsAreHtml) {
  for (const auto& f : assets::files()) {
    const auto a = assets::find(f.path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->is_html, f.path.ends_with(".html")) << f.path;
  }
}

// The main module is the first entry of script_paths and the document's only script element; the
// other two modules are reached by relative imports from it.
TEST(EmbeddedPage, DocumentLoadsMainModuleAndStylesheetWithoutInlineScript) {
  const auto doc = assets::find("/index.html");
  ASSERT_TRUE(doc);
  const auto paths = assets::script_paths();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_THAT(doc->bytes, HasSubstr("<html lang=\"pl\">"));
  EXPECT_THAT(doc->bytes, HasSubstr("<title>Morvalisto! Dostawca</title>"));
  EXPECT_THAT(doc->bytes, HasSubstr("<script type=\"module\" crossorigin src=\"" + std::string(paths[0]) + "\">"));
  for (const auto& f : assets::files()) {
    if (f.path.ends_with(".css")) {
      EXPECT_THAT(doc->bytes, HasSubstr("href=\"" + std::string(f.path) + "\""));
    }
  }
  // Exactly one script element, and it has a source.
  std::size_t count = 0;
  // Counts each "<script" occurrence; searching on from at + 1 keeps one match from being counted
  // twice.
  for (std::size_t at = doc->bytes.find("<script"); at != std::string::npos; at = doc->bytes.find("<script", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u);
  // The two small modules are named by the main one, relative to it.
  const auto main = assets::find(paths[0]);
  ASSERT_TRUE(main);
  EXPECT_THAT(main->bytes, HasSubstr("./" + file_name(paths[1])));
  EXPECT_THAT(main->bytes, HasSubstr("./" + file_name(paths[2])));
  // The main module must not import itself.
  EXPECT_THAT(main->bytes, Not(HasSubstr("./" + file_name(paths[0]))));
}

// ---- content security policy ----------------------------------------------------

TEST(ContentSecurityPolicy, BaseIsTheConfiguredPolicy) {
  // Checks the exact base policy, and the length check of 155 guards against stray characters.
  EXPECT_EQ(assets::base_policy(),
            "default-src 'self'; img-src 'self' data: https: http:; style-src 'self' 'unsafe-inline'; "
            "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost");
  EXPECT_EQ(assets::base_policy().size(), 155u);
}

// The policy is the base plus "; script-src 'self'" and then each hash in script_paths order,
// separated by spaces. Each hash must match the served bytes, and all three hashes must differ.
TEST(ContentSecurityPolicy, ScriptSrcListsSelfAndTheHashOfEachServedModule) {
  const auto hashes = assets::script_hashes();
  const auto paths = assets::script_paths();
  ASSERT_EQ(hashes.size(), 3u);
  ASSERT_EQ(paths.size(), 3u);

  std::string want(assets::base_policy());
  want += "; script-src 'self'";
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    // 53 characters, as csp_sha256 produces.
    EXPECT_EQ(hashes[i].size(), 53u) << hashes[i];
    const auto served = assets::find(paths[i]);
    ASSERT_TRUE(served) << paths[i];
    EXPECT_EQ(served->mime, "text/javascript");
    EXPECT_FALSE(served->is_html);
    EXPECT_EQ(hashes[i], csp_sha256(served->bytes)) << paths[i];
    want += ' ';
    want += hashes[i];
  }
  EXPECT_EQ(assets::content_security_policy(), want);
  EXPECT_EQ(std::set<std::string_view>(hashes.begin(), hashes.end()).size(), 3u);
}

// A JavaScript file missing from script_paths would have no hash in the policy.
TEST(ContentSecurityPolicy, EveryEmbeddedScriptIsCovered) {
  const auto paths = assets::script_paths();
  for (const auto& f : assets::files()) {
    if (f.mime != "text/javascript") continue;
    EXPECT_NE(std::find(paths.begin(), paths.end(), f.path), paths.end()) << f.path << " would be blocked";
  }
}

TEST(ContentSecurityPolicy, HashMatchesAKnownDigest) {
  // SHA-256 of "abc", standard base64: checks the test's own helper.
  EXPECT_EQ(csp_sha256("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}  // namespace
