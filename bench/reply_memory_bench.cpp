// Resident memory of the core after a run of large replies, fetched through
// the command dispatcher as the page asks for them, on the default runtime
// (one worker per hardware thread), twelve in a row. Two kinds:
//   lists   the order history and the company addresses, 60 MiB each;
//   errors  "list_driver_contacts" refused with status 500 and a JSON error
//           whose text is that large (the marketplace errors of every
//           command go through the same mapping).
// Prints the resident size before, after each reply and at the end, and the
// size of the answer the page got; not a test.
//
//   ninja -C build bench_reply_memory && build/bench/bench_reply_memory [replies] [MiB] [lists|errors]
//
// The fake marketplace serves from a process of its own, so its copies of
// the replies are not counted. The allocator is set up as main() sets it up;
// BRV_BENCH_PLAIN_ALLOCATOR=1 leaves it as glibc sets it up (the runtime
// still gives free memory back after each command).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "commands/dispatcher.h"
#include "commands/history_commands.h"
#include "commands/places_commands.h"
#include "commands/workflow_commands.h"
#include "config/state.h"
#include "fake_marketplace.h"
#include "null_desktop.h"
#include "ports/app_handle.h"
#include "runtime/memory.h"
#include "runtime/runtime.h"
#include "net/client.h"

namespace {

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// About `bytes` of history: elements as the marketplace sends them.
std::string history_of(std::size_t bytes) {
  std::string out = "[";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += "{\"id\":" + std::to_string(100000 + i) +
           ",\"emergency_type\":\"boilerService\",\"emergency_status\":\"COMPLETED\","
           "\"description\":\"Serwis kotła gazowego Vaillant ecoTEC.\",\"latitude\":52.2297,\"longitude\":21.0122,"
           "\"created_at\":\"2024-03-01T09:15:00+01:00\",\"updated_at\":\"2024-03-01T14:30:00+01:00\","
           "\"user\":{\"first_name\":\"Zofia\",\"last_name\":\"Król\",\"city\":\"Józefów\"},"
           "\"assigned_driver\":{\"kind\":\"email\",\"label\":\"Marek Zieliński\",\"link_active\":true},"
           "\"customer_pesel\":\"58031204561\"}";
  }
  return out + "]";
}

std::string addresses_of(std::size_t bytes) {
  std::string out = "[";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += "{\"id\":" + std::to_string(i + 1) +
           ",\"street_with_number\":\"ul. Leśna 12\",\"postal_code\":\"05-420\",\"city\":\"Józefów\","
           "\"country\":\"Polska\",\"company_name\":\"Ciepło Serwis sp. z o.o.\",\"is_invoice_address\":true,"
           "\"is_branch_address\":false}";
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  const int replies = argc > 1 ? std::atoi(argv[1]) : 12;
  const std::size_t reply_bytes = static_cast<std::size_t>(argc > 2 ? std::atoi(argv[2]) : 60) << 20;
  const std::string kind = argc > 3 ? argv[3] : "lists";
  if (kind != "lists" && kind != "errors") {
    std::fprintf(stderr, "usage: bench_reply_memory [replies] [MiB] [lists|errors]\n");
    return 2;
  }
  const bool plain = std::getenv("BRV_BENCH_PLAIN_ALLOCATOR") != nullptr;
  if (!plain) app::configure_allocator();

  int port_pipe[2], stop_pipe[2];
  if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    close(port_pipe[0]);
    close(stop_pipe[1]);
    fake::Options options;
    options.fixture_file = "-";
    fake::Marketplace market(options);
    market.set_accept_any_token(true);
    market.set_reply(
        "GET", "/api/v1/service-requests/provider-history", fake::Reply::json(200, history_of(reply_bytes)));
    market.set_reply("GET", "/api/v1/provider/addresses", fake::Reply::json(200, addresses_of(reply_bytes)));
    market.set_reply("GET",
                     "/api/v1/provider/driver-contacts",
                     fake::Reply::json(500, "{\"error\":\"" + std::string(reply_bytes, 'e') + "\"}"));
    const std::uint16_t port = market.port();
    if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
    char byte;
    while (read(stop_pipe[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(port_pipe[1]);
  close(stop_pipe[0]);
  std::uint16_t port = 0;
  if (read(port_pipe[0], &port, sizeof port) != sizeof port) return 1;

  app::Runtime rt;  // one worker per hardware thread, as the program's
  auto client = net::make_http_client(rt.executor());
  if (!client) return 1;
  auto state = std::make_shared<config::AppState>(std::string("/tmp"), *client);
  state->settings.write([&](config::AppSettings& s) { s.api_base_url = "http://127.0.0.1:" + std::to_string(port); });
  state->token.write([](config::TokenSlot& t) { t.token = config::TokenState{"bench", "r", "u", "e", 0}; });
  bench::NullDesktop desk;
  commands::Dispatcher d(rt, desk.handle());
  d.manage(state);
  if (!commands::register_history_commands(d).ok() || !commands::register_place_commands(d).ok() ||
      !commands::register_team_commands(d).ok())
    return 1;

  auto call = [&](const char* name) {
    std::promise<std::pair<bool, std::size_t>> p;
    auto f = p.get_future();
    d.dispatch(name, "{}", [&p](bool ok, std::string json) { p.set_value({ok, json.size()}); });
    return f.get();
  };

  std::printf("allocator              %s\n", plain ? "as glibc sets it up" : "the program's start-up step");
  std::printf("runtime workers        %zu\n", rt.thread_count());
  std::printf("reply size             %zu MiB, %d replies (%s)\n", reply_bytes >> 20, replies, kind.c_str());
  const long before = rss_kib();
  std::printf("resident before        %.1f MiB\n", mib(before));
  long highest = before;
  for (int i = 0; i < replies; ++i) {
    const bool errors = kind == "errors";
    const char* name = errors ? "list_driver_contacts" : i % 2 == 0 ? "orders_history" : "provider_addresses";
    const auto [ok, answer_bytes] = call(name);
    if (ok == errors) {
      std::fprintf(stderr, "%s %s\n", name, errors ? "was not refused" : "failed");
      return 1;
    }
    // The answer comes before the command's task has ended and dropped the
    // rest of what it held: give it a moment, as a user would.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long now = rss_kib();
    highest = std::max(highest, now);
    std::printf("  after reply %2d       %.1f MiB  (%s, %zu bytes to the page)\n", i + 1, mib(now), name, answer_bytes);
  }
  const long after = rss_kib();
  std::printf("resident after         %.1f MiB  (+%.1f MiB; highest after a reply %.1f MiB)\n",
              mib(after),
              mib(after - before),
              mib(highest));

  close(stop_pipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  rt.join();
  return 0;
}
