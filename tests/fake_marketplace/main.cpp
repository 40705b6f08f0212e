// fake_marketplace: the loopback fake marketplace as a program, for
// end-to-end tests and for trying the desktop client with realistic data.
//
//   fake_marketplace [--port N] [--fixture FILE] [--tls] [--tls-wrong-host]
//                    [--accept-any-token] [--feed-demo SECONDS] [--feed-ping SECONDS]
//                    [--feed-stdin] [--log]
//
// Every feed connection is pinged every 25 seconds, as the real marketplace
// does, so that a client left open is not ended by its 75 s watchdog;
// --feed-ping sets the interval, and --feed-ping 0 keeps the feed silent.
// --feed-stdin sends every non-empty line read from standard input as one
// text frame to every open feed connection (end-to-end tests script the feed
// this way).
// Prints the port on the first line of stdout; with --tls, the path of the
// test CA's PEM file on the second. Runs until SIGINT or SIGTERM.
// Listens on 127.0.0.1 only.
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "fake_marketplace.h"

namespace {

void usage() {
  std::cerr << "usage: fake_marketplace [--port N] [--fixture FILE] [--tls] [--tls-wrong-host]\n"
               "                        [--accept-any-token] [--feed-demo SECONDS] [--feed-ping SECONDS]\n"
               "                        [--feed-stdin] [--log]\n";
}

bool parse_uint(const char* text, unsigned long max, unsigned long& out) {
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && p == end && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  fake::Options options;
  bool accept_any = false;
  bool log = false;
  unsigned long demo_seconds = 0;
  // The library pings nothing by default: in-process suites run the client's
  // watchdog on a manual clock, where a real-time ping would disturb them.
  unsigned long ping_seconds = 25;
  bool feed_stdin = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long value = 0;
    if (arg == "--port" && i + 1 < argc && parse_uint(argv[i + 1], 65535, value)) {
      options.port = static_cast<std::uint16_t>(value);
      ++i;
    } else if (arg == "--fixture" && i + 1 < argc) {
      options.fixture_file = argv[++i];
    } else if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--tls-wrong-host") {
      options.tls = true;
      options.tls_wrong_host = true;
    } else if (arg == "--accept-any-token") {
      accept_any = true;
    } else if (arg == "--feed-demo" && i + 1 < argc && parse_uint(argv[i + 1], 86400, value) && value > 0) {
      demo_seconds = value;
      ++i;
    } else if (arg == "--feed-ping" && i + 1 < argc && parse_uint(argv[i + 1], 86400, value)) {
      ping_seconds = value;
      ++i;
    } else if (arg == "--feed-stdin") {
      feed_stdin = true;
    } else if (arg == "--log") {
      log = true;
    } else {
      usage();
      return 2;
    }
  }

  // Wait for the stop signals in this thread only.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::unique_ptr<fake::Marketplace> market;
  try {
    market = std::make_unique<fake::Marketplace>(options);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  market->set_accept_any_token(accept_any);
  if (ping_seconds) {
    fake::FeedBehaviour feed;
    feed.ping_interval = std::chrono::seconds(ping_seconds);
    market->set_feed_behaviour(feed);
  }

  std::cout << market->port() << "\n";
  std::string ca_dir, ca_path;
  if (options.tls) {
    char dir[] = "/tmp/fake-marketplace-XXXXXX";
    if (!mkdtemp(dir)) {
      std::cerr << "cannot create a directory for the CA file\n";
      return 1;
    }
    ca_dir = dir;
    ca_path = ca_dir + "/ca.pem";
    if (!market->write_ca_file(ca_path)) {
      std::cerr << "cannot write " << ca_path << "\n";
      return 1;
    }
    std::cout << ca_path << "\n";
  }
  std::cout.flush();
  std::cerr << "fake marketplace on " << market->base_url() << " (feed " << market->feed_url() << ")\n";

  std::atomic<bool> running{true};
  std::thread logger;
  if (log)
    logger = std::thread([&] {
      std::size_t shown = 0;
      for (bool last = false; !last;) {
        last = !running;
        auto all = market->requests();
        for (; shown < all.size(); ++shown) std::cerr << all[shown].method << " " << all[shown].target << "\n";
        if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  std::thread demo;
  if (demo_seconds)
    demo = std::thread([&] {
      static const char* types[] = {"heatingFuelDelivery", "heatPumpService", "boilerService", "gasCylinderDelivery"};
      static const char* texts[] = {"Dostawa propanu do zbiornika 2700 l.",
                                    "Pompa ciepła nie startuje po zaniku prądu.",
                                    "Przegląd kotła kondensacyjnego.",
                                    "Dwie butle 11 kg, wymiana."};
      std::uint64_t next_id = 5001;
      auto last = std::chrono::steady_clock::now();
      while (running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::chrono::steady_clock::now() - last < std::chrono::seconds(demo_seconds)) continue;
        last = std::chrono::steady_clock::now();
        const auto k = next_id % 4;
        const double lat = 52.2297 + 0.01 * static_cast<double>(next_id % 7) - 0.03;
        const double lng = 21.0122 + 0.015 * static_cast<double>(next_id % 5) - 0.03;
        market->add_service_request({{"id", next_id},
                                     {"emergency_type", types[k]},
                                     {"emergency_status", "PENDING"},
                                     {"description", texts[k]},
                                     {"latitude", lat},
                                     {"longitude", lng},
                                     {"details", nlohmann::json::object()},
                                     {"images", nlohmann::json::array()},
                                     {"user", {{"first_name", "Jan"}, {"last_name", "Testowy"}, {"type", "client"}}},
                                     {"fulfillment_link_active", false}});
        market->feed_push(fake::Marketplace::new_request_message(next_id++, lat, lng, types[k], texts[k]));
      }
    });

  if (feed_stdin)
    // Detached: it may sit in a read of standard input when the process ends.
    std::thread([&market, &running] {
      for (std::string line; running && std::getline(std::cin, line);)
        if (running && !line.empty()) market->feed_push(line);
    }).detach();

  int sig = 0;
  sigwait(&stop_signals, &sig);
  running = false;
  if (logger.joinable()) logger.join();
  if (demo.joinable()) demo.join();
  market.reset();
  if (!ca_path.empty()) {
    std::remove(ca_path.c_str());
    std::remove(ca_dir.c_str());
  }
  return 0;
}
