// The browser's redirect: the loopback listener that waits for it and the
// meaning of the request it brings.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "auth/google.h"
#include "json/text.h"

namespace auth::google {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// ---- the listener ------------------------------------------------------------

// Longest request line looked at.
constexpr std::size_t kMaxRequestBytes = 4096;

// Makes every await return an (error_code, result) tuple instead of throwing, so closed sockets
// and cancellation go through ordinary checks.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Shared by Wait's queue and its reader coroutine; either may close the socket.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  bool dropped = false;  // closed by the listener to make room: not judged
};

// Errors are ignored because the peer, the eviction in admit or the flow's cleanup may already
// have closed the socket.
void close_socket(tcp::socket& s) {
  boost::system::error_code ignored;
  s.shutdown(tcp::socket::shutdown_both, ignored);
  s.close(ignored);
}

// Shared by the accept loop, the connection readers and the waiting flow;
// everything runs on the flow's executor (one strand), so no lock is needed.
struct Wait {
  // The timer expires only at time_point::max, so in practice its wait ends through cancel() in
  // finish or through cancellation of the flow.
  Wait(asio::any_io_executor ex, std::shared_ptr<tcp::acceptor> a, std::string st)
      : signal(ex, asio::steady_timer::time_point::max()), acceptor(std::move(a)), expected_state(std::move(st)) {}

  // The first outcome wins; later verdicts and accept errors are dropped, and so is anything after
  // the flow has stopped.
  void finish(Result<std::string> r) {
    if (outcome || stopped) return;
    outcome.emplace(std::move(r));
    signal.cancel();
  }
  bool done() const { return outcome.has_value() || stopped; }

  // Keeps `c` among the waiting connections, closing the oldest when full.
  void admit(const std::shared_ptr<Connection>& c) {
    // When 32 connections are waiting and a 33rd arrives, the oldest is marked dropped and closed.
    // Its pending read then completes, and its reader returns without judging anything.
    if (waiting.size() >= kMaxRedirectConnections) {
      std::shared_ptr<Connection> oldest = std::move(waiting.front());
      waiting.pop_front();
      oldest->dropped = true;
      close_socket(oldest->socket);
    }
    waiting.push_back(c);
  }
  // Called once the reader has its bytes, so admit never closes a connection that is being judged.
  void forget(const std::shared_ptr<Connection>& c) { std::erase(waiting, c); }

  std::optional<Result<std::string>> outcome;
  bool stopped = false;
  asio::steady_timer signal;
  std::shared_ptr<tcp::acceptor> acceptor;
  std::deque<std::shared_ptr<Connection>> waiting;  // oldest first; no request line judged yet
  std::string expected_state;
};

// Reads until a LF, 4096 bytes, an error or the end of the stream, then judges what arrived. Only
// the first judged request ends the wait, even when its verdict is a failure.
asio::awaitable<void> serve_connection(std::shared_ptr<Wait> w, std::shared_ptr<Connection> c) {
  std::string received;
  std::array<char, 1024> buf{};
  while (received.size() < kMaxRequestBytes && received.find('\n') == std::string::npos) {
    // Caps the last read so that received never exceeds kMaxRequestBytes; with 3500 bytes already
    // read, at most 596 more are requested.
    const std::size_t room = std::min(buf.size(), kMaxRequestBytes - received.size());
    auto [ec, n] = co_await c->socket.async_read_some(asio::buffer(buf.data(), room), kTuple);
    // Checked before the result is used. Once the wait has ended or the connection was evicted,
    // the socket was closed elsewhere, and this reader must neither call forget nor call finish.
    if (w->done() || c->dropped) co_return;
    // Bytes are kept before the error is checked; an error such as the end of the stream ends
    // reading with whatever has arrived.
    received.append(buf.data(), n);
    if (ec) break;
  }
  w->forget(c);
  if (received.empty()) {
    // A connection that ended without a byte (a browser's speculative
    // connection, a port probe): not the redirect.
    close_socket(c->socket);
    co_return;
  }
  RedirectVerdict verdict = judge_redirect(received, w->expected_state);
  if (verdict.answer) {
    (void)co_await asio::async_write(c->socket, asio::buffer(kBrowserAnswer.data(), kBrowserAnswer.size()), kTuple);
  }
  close_socket(c->socket);
  // Runs after the write, so the page is sent before the flow is woken.
  w->finish(std::move(verdict.code));
}

asio::awaitable<void> accept_loop(std::shared_ptr<Wait> w) {
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  for (;;) {
    auto [ec, socket] = co_await w->acceptor->async_accept(kTuple);
    // After the wait ends, the acceptor is closed and async_accept fails; done() separates that
    // case from a real accept error.
    if (w->done()) co_return;
    if (ec) {
      w->finish(AppError::msg(ec.message()));
      co_return;
    }
    auto c = std::make_shared<Connection>(std::move(socket));
    w->admit(c);
    // Each connection is read in its own detached coroutine on the same executor, so a silent
    // connection does not hold up accepting the next one.
    asio::co_spawn(ex, serve_connection(w, std::move(c)), asio::detached);
  }
}

// ---- the request -------------------------------------------------------------

// One code point of valid UTF-8 at `i` (advances `i`).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The length comes from the lead byte: 0xE2 gives 3 bytes, keeps the low 4 bits, then adds 6
  // bits from each continuation byte.
  int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  char32_t cp = b0 & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
  for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

bool is_white_space(char32_t c) {
  // Matches the code points of Unicode's White_Space property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Words separated by Unicode white space (valid UTF-8 expected).
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t c = next_code_point(s, i);
    if (is_white_space(c)) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  // The last word runs to the end of the text; min keeps the length within the view if `i` ran
  // past it.
  if (start != std::string_view::npos) words.push_back(s.substr(start, std::min(i, s.size()) - start));
  return words;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes such as "%4" or "%zz" are copied literally, and "%2F" becomes '/'. Decoded
// bytes may not be valid UTF-8, so form_decode passes them through utf8_lossy.
std::string percent_decode(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+' && plus_is_blank) {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool forbidden_domain_byte(unsigned char c) {
  // Rejects every control byte, the blank and DEL, plus the URL delimiters listed below.
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// One IPv4 part: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view p) {
  // For example, "0x7f" reads as 127 and "010" as octal 8, while a lone "0" stays decimal.
  if (p.empty()) return std::nullopt;
  int radix = 10;
  if (p.size() >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    radix = 16;
    p.remove_prefix(2);
  } else if (p.size() >= 2 && p[0] == '0') {
    radix = 8;
    p.remove_prefix(1);
  }
  std::uint64_t v = 0;
  for (char c : p) {
    const int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // Capped at 2^32, so further digits cannot overflow and any later limit still sees the number
    // as too large.
    if (v > 0xFFFFFFFFull) return std::uint64_t{0x100000000ull};  // too large either way
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// A trailing dot is ignored, so "1.2.3." looks at "3". "example.com" is treated as a domain, while
// "a.0x1f" ends in a number.
bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  return false;
}

bool valid_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = ipv4_number(p);
    if (!n) return false;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return false;
  // The last part must stay below 256^(5-count): with 4 parts it must be below 256, and a single
  // part below 2^32. In "127.1" the parts are 127 and 1, and 1 < 2^24 is valid.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  return numbers.back() < limit;
}

// The host and port of a special URL's authority; an error text when they
// do not make a valid host.
std::optional<std::string> check_authority(std::string_view authority) {
  // Userinfo up to the last "@" is skipped; only the host and the port are checked.
  const std::size_t at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host = host_port;
  std::string_view port;
  if (!host_port.empty() && host_port.front() == '[') {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return "invalid IPv6 address";
    host = host_port.substr(0, close + 1);
    std::string_view rest = host_port.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return "invalid IPv6 address";
      port = rest.substr(1);
    }
    // The bracketed text must be non-empty and contain only hex digits, ':' and '.'.
    if (host.size() < 3 ||
        host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return "invalid IPv6 address";
  } else {
    const std::size_t colon = host_port.find(':');
    if (colon != std::string_view::npos) {
      host = host_port.substr(0, colon);
      port = host_port.substr(colon + 1);
    }
    if (host.empty()) return "empty host";
    // The host is decoded before the byte check, so "%2F" counts as a forbidden '/'.
    const std::string decoded = percent_decode(host, false);
    for (char c : decoded)
      if (forbidden_domain_byte(static_cast<unsigned char>(c))) return "invalid domain character";
    if (ends_in_a_number(decoded) && !valid_ipv4(decoded)) return "invalid IPv4 address";
  }
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return "invalid port number";
    // Reached only with one to five digits, so stoul gets a plain number.
    if (std::stoul(std::string(port)) > 65535) return "invalid port number";
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> redirect_query(std::string_view target) {
  // "http://" + "127.0.0.1" + target: the authority runs on from the fixed
  // host until the first "/", "\", "?" or "#" of the target.
  const std::size_t end = target.find_first_of("/\\?#");
  const std::string authority = "127.0.0.1" + std::string(target.substr(0, end));
  if (auto problem = check_authority(authority)) return AppError::msg(*problem);
  if (end == std::string_view::npos) return std::string();
  std::string_view rest = target.substr(end);
  const std::size_t hash = rest.find('#');
  const std::size_t q = rest.find('?');
  // A "?" after "#" belongs to the fragment, so the target has no query.
  if (q == std::string_view::npos || (hash != std::string_view::npos && hash < q)) return std::string();
  // For "/cb?code=a&state=b#x" this takes the text between "?" and "#", which is "code=a&state=b".
  const std::size_t len = hash == std::string_view::npos ? std::string_view::npos : hash - q - 1;
  return std::string(rest.substr(q + 1, len));
}

std::map<std::string, std::string> form_decode(std::string_view query) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t amp = query.find('&', start);
    const std::string_view pair =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // Empty pairs from "&&" or a trailing "&" are skipped, and a name without "=" gets an empty
    // value.
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      const std::string_view name = pair.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      // A repeated name overwrites the earlier value, so the last one wins.
      out[json::utf8_lossy(percent_decode(name, true))] = json::utf8_lossy(percent_decode(value, true));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

RedirectVerdict judge_redirect(std::string_view received, std::string_view expected_state) {
  // The whole buffer is made valid UTF-8 first, which is what split_words expects.
  const std::string text = json::utf8_lossy(received);
  std::string_view line = text;
  if (const std::size_t lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  const std::vector<std::string_view> words = split_words(line);
  // "GET /?code=c&state=s HTTP/1.1" gives the target "/?code=c&state=s"; the method is not looked
  // at.
  const std::string_view target = words.size() >= 2 ? words[1] : std::string_view("/");

  RedirectVerdict v;
  Result<std::string> query = redirect_query(target);
  if (!query) {
    // An invalid URL gets no page, and the URL error becomes the outcome that ends the wait.
    v.answer = false;
    v.code = query.take_error();
    return v;
  }
  v.answer = true;
  const std::map<std::string, std::string> params = form_decode(*query);
  // The error parameter is checked before the state, so Google's refusal is reported even when the
  // state does not match.
  if (auto e = params.find("error"); e != params.end()) {
    v.code = AppError::msg("Google OAuth: " + e->second);
    return v;
  }
  const auto st = params.find("state");
  const std::string_view got_state = st == params.end() ? std::string_view() : std::string_view(st->second);
  // A missing state compares as empty, so a request without state fails the check unless
  // expected_state is empty.
  if (got_state != expected_state) {
    v.code = AppError::msg(kStateMismatchText);
    return v;
  }
  const auto code = params.find("code");
  if (code == params.end()) {
    v.code = AppError::msg(kNoCodeText);
    return v;
  }
  v.code = code->second;
  return v;
}

// Starts the accept loop and readers on a shared Wait and parks on its timer until finish()
// cancels the timer or the flow's time limit ends the wait. It then stops the Wait, closes the
// listener and every waiting socket, and returns the outcome or the timeout text.
Task<Result<std::string>> await_redirect(std::shared_ptr<tcp::acceptor> listener, std::string expected_state) {
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  // Readers and the accept loop hold the Wait through shared_ptr, so it outlives this frame while
  // they are still suspended.
  auto w = std::make_shared<Wait>(ex, std::move(listener), std::move(expected_state));
  asio::co_spawn(ex, accept_loop(w), asio::detached);
  // Parks only while no outcome exists; finish cancels the timer to wake this coroutine.
  if (!w->outcome) (void)co_await w->signal.async_wait(kTuple);
  // Set before the closes, so the readers and the accept loop woken by them see done() and return
  // without touching the outcome.
  w->stopped = true;
  boost::system::error_code ignored;
  w->acceptor->close(ignored);
  for (auto& c : w->waiting) close_socket(c->socket);
  w->waiting.clear();
  if (w->outcome) co_return std::move(*w->outcome);
  // No verdict arrived before the wait ended, so it is reported as the timeout.
  co_return AppError::msg(kTimeoutText);
}

}  // namespace auth::google
