#include <gtest/gtest.h>

#include "net/detail/url.h"
#include "net/headers.h"

namespace {

using net::detail::parse_endpoint;
using net::detail::UrlFamily;

struct UrlCase {
  const char* url;
  UrlFamily family;
  bool tls;
  const char* host;
  bool loopback;
  int port;
  const char* host_header;
  const char* target;
};

TEST(Endpoint, PartsOfValidUrls) {
  const UrlCase cases[] = {
      {"https://api.example.com", UrlFamily::Http, true, "api.example.com", false, 443, "api.example.com", "/"},
      {"https://api.example.com:8443/a/b?key=x%20y&z=1#frag",
       UrlFamily::Http,
       true,
       "api.example.com",
       false,
       8443,
       "api.example.com:8443",
       "/a/b?key=x%20y&z=1"},
      {"HTTP://LocalHost:8080/p", UrlFamily::Http, false, "LocalHost", true, 8080, "LocalHost:8080", "/p"},
      {"http://127.0.0.1:80/", UrlFamily::Http, false, "127.0.0.1", true, 80, "127.0.0.1", "/"},
      {"http://127.200.3.4/", UrlFamily::Http, false, "127.200.3.4", true, 80, "127.200.3.4", "/"},
      {"http://[::1]:9000/x", UrlFamily::Http, false, "::1", true, 9000, "[::1]:9000", "/x"},
      {"http://10.0.0.1/", UrlFamily::Http, false, "10.0.0.1", false, 80, "10.0.0.1", "/"},
      {"http://localhost./", UrlFamily::Http, false, "localhost.", true, 80, "localhost.", "/"},
      {"wss://feed.example.com/api/v1/websocket/connect",
       UrlFamily::WebSocket,
       true,
       "feed.example.com",
       false,
       443,
       "feed.example.com",
       "/api/v1/websocket/connect"},
      {"ws://127.0.0.1:8080/base/api/v1/websocket/connect",
       UrlFamily::WebSocket,
       false,
       "127.0.0.1",
       true,
       8080,
       "127.0.0.1:8080",
       "/base/api/v1/websocket/connect"},
      {"wss://h.example:443/", UrlFamily::WebSocket, true, "h.example", false, 443, "h.example", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = parse_endpoint(c.url, c.family);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->tls, c.tls);
    EXPECT_EQ(r->host, c.host);
    EXPECT_EQ(r->loopback, c.loopback);
    EXPECT_EQ(r->port, c.port);
    EXPECT_EQ(r->host_header, c.host_header);
    EXPECT_EQ(r->target, c.target);
  }
}

TEST(Endpoint, RefusesUnusableUrlsWithoutEchoingThem) {
  const std::pair<const char*, UrlFamily> cases[] = {
      {"", UrlFamily::Http},
      {"/api/v1/me?key=SECRET", UrlFamily::Http},
      {"api.example.com/x?key=SECRET", UrlFamily::Http},
      {"ftp://127.0.0.1/?key=SECRET", UrlFamily::Http},
      {"ws://127.0.0.1/?key=SECRET", UrlFamily::Http},
      {"https://127.0.0.1/?key=SECRET", UrlFamily::WebSocket},
      {"https://user:SECRET@host.example/", UrlFamily::Http},
      {"https://ho%0d%0ast.example/?key=SECRET", UrlFamily::Http},
      {"https:///path?key=SECRET", UrlFamily::Http},
      {"https://host.example:99999/?key=SECRET", UrlFamily::Http},
      {"https://host.example/a b?key=SECRET", UrlFamily::Http},
  };
  for (const auto& [url, family] : cases) {
    SCOPED_TRACE(url);
    auto r = parse_endpoint(url, family);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
    EXPECT_EQ(r.error().message().find("SECRET"), std::string::npos);
  }
}

TEST(HeaderChecks, ControlCharactersAndTokens) {
  EXPECT_TRUE(net::is_valid_header_value(""));
  EXPECT_TRUE(net::is_valid_header_value("Bearer abc.def-ghi_jkl"));
  EXPECT_TRUE(net::is_valid_header_value("a\tb"));
  EXPECT_TRUE(net::is_valid_header_value("za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"));
  for (const char* bad : {"a\rb", "a\nb", "\x01", "x\x1f", "x\x7f"}) {
    EXPECT_FALSE(net::is_valid_header_value(bad)) << static_cast<int>(bad[1]);
  }
  EXPECT_FALSE(net::is_valid_header_value(std::string("a\0b", 3)));

  EXPECT_TRUE(net::is_valid_header_name("X-User-Type"));
  EXPECT_TRUE(net::is_valid_header_name("x!#$%&'*+.^_`|~9"));
  for (const char* bad : {"", "Bad Name", "X:Y", "X\r\nY", "Za\xc5\xbc"}) {
    EXPECT_FALSE(net::is_valid_header_name(bad)) << bad;
  }
  EXPECT_TRUE(net::is_valid_method("PATCH"));
  EXPECT_FALSE(net::is_valid_method("GET /x"));
  EXPECT_FALSE(net::is_valid_method(""));
}

}  // namespace
