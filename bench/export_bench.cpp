// CSV export of a long order history: the whole "export_orders_csv" command
// (fetch from the loopback fake marketplace, read, filter, write) against a
// floor measured in the same run: the same reply fetched by curl, read by the
// history reader alone, and the same rows written by a plain fprintf loop.
// Prints MB/s and the command's peak memory next to the reply's size; not a
// test. Needs the command-line curl.
//
//   ninja -C build bench_export && build/bench/bench_export [orders] [folder]
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "commands/csv_export.h"
#include "commands/dispatcher.h"
#include "commands/history_commands.h"
#include "config/state.h"
#include "fake_marketplace.h"
#include "json/number.h"
#include "json/text.h"
#include "null_desktop.h"
#include "ports/app_handle.h"
#include "runtime/runtime.h"
#include "net/client.h"

namespace {

using Clock = std::chrono::steady_clock;

// One generated order: its JSON element and its CSV row (built apart from
// the program's CSV code, so the floor writes what the export should write).
struct Order {
  std::string id, status, type, description, city, lat, lng, created, updated, pesel;
};

Order make_order(int i) {
  static const char* types[] = {"heatingFuelDelivery", "boilerService", "heatPumpService", "gasCylinderDelivery"};
  static const char* cities[] = {"Warszawa", "Józefów", "Piaseczno", "Łódź", "Kraków"};
  Order o;
  o.id = std::to_string(100000 + i);
  o.status = i % 3 ? "COMPLETED" : "IN_PROGRESS";
  o.type = types[i % 4];
  o.description =
      i % 5 == 0 ? "Dostawa 2 000 l propanu, wjazd od ul. \"Leśnej\"" : "Serwis kotła gazowego Vaillant ecoTEC.";
  o.city = cities[i % 5];
  json::append_double(o.lat, 52.0 + (i % 1000) * 0.0001);
  json::append_double(o.lng, 21.0 + (i % 700) * 0.0001);
  char buf[64];
  std::snprintf(buf, sizeof buf, "2024-%02d-%02dT09:15:00+01:00", 1 + i % 12, 1 + i % 28);
  o.created = buf;
  std::snprintf(buf, sizeof buf, "2024-%02d-%02dT14:30:00+01:00", 1 + i % 12, 1 + i % 28);
  o.updated = buf;
  o.pesel = std::to_string(58031204561LL + i);
  return o;
}

std::string element_json(const Order& o, int i) {
  std::string s = "{\"id\":" + o.id + ",\"emergency_type\":\"" + o.type + "\",\"emergency_status\":\"" + o.status +
                  "\",\"description\":";
  json::append_quoted(s, o.description);
  s += ",\"latitude\":" + o.lat + ",\"longitude\":" + o.lng + ",\"created_at\":\"" + o.created +
       "\",\"updated_at\":\"" + o.updated + "\",\"user\":{\"first_name\":\"Zofia\",\"last_name\":\"Król\",\"city\":\"" +
       o.city + "\"},\"assigned_driver\":{\"kind\":\"email\",\"label\":\"Marek Zieliński\",\"email\":" +
       "\"marek.zielinski@example.com\",\"link_active\":" + (i % 2 ? "false" : "true") + "},\"customer_pesel\":\"" +
       o.pesel + "\",\"images\":[],\"details\":{\"boiler_brand\":\"Vaillant\",\"floor\":2}}";
  return s;
}

// The cell as the export writes it (only quoting is needed for these data).
std::string quoted_cell(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  }
  return -1;
}

// Resets the peak resident size to the current one; false when the kernel
// does not offer it.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// curl's own transfer time of one GET (connect to the last byte, the body
// thrown away), or a negative number when curl cannot be run.
double curl_fetch_seconds(const std::string& url) {
  const std::string command =
      "curl -s -o /dev/null -w '%{time_total}' -H 'X-User-Type: provider' "
      "-H 'Authorization: Bearer bench' '" +
      url + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char out[64] = {};
  const std::size_t n = std::fread(out, 1, sizeof out - 1, p);
  if (pclose(p) != 0 || n == 0) return -1;
  return std::atof(out);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "brv-bench-export";
  std::filesystem::create_directories(folder);

  std::string reply = "[";
  for (int i = 0; i < n; ++i) {
    if (i) reply += ',';
    reply += element_json(make_order(i), i);
  }
  reply += "]";
  const std::size_t reply_bytes = reply.size();

  // The fake serves from a process of its own, so its copy of the reply is
  // not counted as the command's memory.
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
    market.set_reply("GET", "/api/v1/service-requests/provider-history", fake::Reply::json(200, std::move(reply)));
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
  reply.clear();
  reply.shrink_to_fit();
  malloc_trim(0);

  app::Runtime rt(2);
  net::ClientOptions client_options;
  auto client = net::make_http_client(rt.executor(), client_options);
  if (!client) return 1;
  auto state = std::make_shared<config::AppState>(folder, *client);
  state->settings.write([&](config::AppSettings& s) {
    s.api_base_url = "http://127.0.0.1:" + std::to_string(port);
    s.language = "en";
  });
  state->token.write([](config::TokenSlot& t) { t.token = config::TokenState{"bench", "r", "u", "e", 0}; });
  bench::NullDesktop desk;
  commands::Dispatcher d(rt, desk.handle());
  d.manage(state);
  if (!commands::register_history_commands(d).ok()) return 1;

  const std::string args = "{\"options\":{\"directory\":\"" + folder.string() +
                           "\",\"date_from\":\"2024-01-01\",\"date_to\":\"2024-12-31\","
                           "\"include_completed\":true,\"include_open\":true}}";
  auto run_export = [&]() {
    std::promise<std::pair<bool, std::string>> p;
    auto f = p.get_future();
    d.dispatch("export_orders_csv", args, [&p](bool ok, std::string json) { p.set_value({ok, std::move(json)}); });
    return f.get();
  };
  (void)run_export();  // warm-up: connection, page cache, allocator

  // Where the time goes: the fetch alone, then the reading alone.
  double fetch_s = 0, scan_s = 0, local_s = 0, build_s = 0;
  {
    std::promise<std::string> p;
    auto f = p.get_future();
    const auto a = Clock::now();
    rt.spawn([&]() -> boost::asio::awaitable<void> {
      auto r = co_await api::ApiClient(state).request("GET", "/api/v1/service-requests/provider-history");
      p.set_value(r ? std::move(r->body) : std::string());
    });
    std::string text = f.get();
    fetch_s = std::chrono::duration<double>(Clock::now() - a).count();
    const auto b = Clock::now();
    std::size_t seen = 0;
    (void)commands::scan_history(text, [&](const commands::HistoryElement&) { ++seen; });
    scan_s = std::chrono::duration<double>(Clock::now() - b).count();
    // The command's own work on the text it fetched: read, filter, build
    // both files, write them (flushed to disk and renamed).
    const auto c = Clock::now();
    std::string files[2];
    for (std::string& f : files) {
      f.reserve(text.size());
      f.append(commands::kCsvMark).append(commands::csv_header(true));
    }
    (void)commands::scan_history(text, [&](const commands::HistoryElement& e) {
      if (!commands::item_created_date(e)) return;
      const bool done = e.status_key().is_text && commands::is_completed_status(e.status_key().value);
      commands::append_csv_row(files[done ? 0 : 1], e);
    });
    build_s = std::chrono::duration<double>(Clock::now() - c).count();
    (void)commands::write_file_replacing(folder, "local-completed.csv", files[0]);
    (void)commands::write_file_replacing(folder, "local-open.csv", files[1]);
    local_s = std::chrono::duration<double>(Clock::now() - c).count();
  }
  malloc_trim(0);

  // The fastest of three runs (a busy machine only ever slows a run down);
  // the peak memory is the highest of the three.
  const long baseline_kib = status_kib("VmRSS:");
  const bool peak_reset = reset_peak();
  double command_s = 0;
  for (int run = 0; run < 3; ++run) {
    // The answer comes before the command's task has ended and given its
    // memory back; a run started at once would compete with that.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto t0 = Clock::now();
    const auto [ok, answer] = run_export();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ok) {
      std::fprintf(stderr, "export failed: %s\n", answer.c_str());
      return 1;
    }
    command_s = run == 0 ? s : std::min(command_s, s);
  }
  const long peak_kib = status_kib("VmHWM:");

  // The fetch part of the floor: curl from the same fake, best of three.
  const std::string history_url =
      "http://127.0.0.1:" + std::to_string(port) + "/api/v1/service-requests/provider-history";
  double curl_s = -1;
  for (int run = 0; run < 3; ++run) {
    const double s = curl_fetch_seconds(history_url);
    if (s >= 0 && (curl_s < 0 || s < curl_s)) curl_s = s;
  }
  std::size_t csv_bytes = 0;
  for (const char* name :
       {"morvalisto-completed-2024-01-01_2024-12-31.csv", "morvalisto-open-2024-01-01_2024-12-31.csv"})
    csv_bytes += std::filesystem::file_size(folder / name);

  // The floor: the same rows, already split into cells, through fprintf.
  std::vector<Order> orders;
  orders.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Order o = make_order(i);
    o.description = quoted_cell(o.description);
    orders.push_back(std::move(o));
  }
  const auto t1 = Clock::now();
  std::size_t floor_bytes = 0;
  for (const bool completed : {true, false}) {
    const std::filesystem::path path = folder / (completed ? "floor-completed.csv" : "floor-open.csv");
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 1;
    std::fputs("\xEF\xBB\xBF", f);
    std::fputs(commands::csv_header(true).data(), f);
    for (const Order& o : orders) {
      if ((o.status == "COMPLETED") != completed) continue;
      std::fprintf(f,
                   "%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n",
                   o.id.c_str(),
                   o.status.c_str(),
                   o.type.c_str(),
                   o.description.c_str(),
                   o.city.c_str(),
                   o.lat.c_str(),
                   o.lng.c_str(),
                   o.created.c_str(),
                   o.updated.c_str(),
                   o.pesel.c_str());
    }
    std::fclose(f);
    floor_bytes += std::filesystem::file_size(path);
  }
  const double floor_s = std::chrono::duration<double>(Clock::now() - t1).count();

  // Both write the same bytes.
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const bool same =
      slurp(folder / "floor-completed.csv") == slurp(folder / "morvalisto-completed-2024-01-01_2024-12-31.csv") &&
      slurp(folder / "floor-open.csv") == slurp(folder / "morvalisto-open-2024-01-01_2024-12-31.csv");

  std::printf("orders                 %d\n", n);
  std::printf("reply                  %.1f MB\n", mb(reply_bytes));
  std::printf("CSV written            %.1f MB (%s as the fprintf floor)\n",
              mb(csv_bytes),
              same ? "same bytes" : "DIFFERENT bytes");
  std::printf("export command         %.3f s  %.1f MB/s of CSV  (%.1f MB/s of reply)\n",
              command_s,
              mb(csv_bytes) / command_s,
              mb(reply_bytes) / command_s);
  std::printf("  of which fetch      %.3f s  %.1f MB/s of reply (one GET through ApiClient)\n",
              fetch_s,
              mb(reply_bytes) / fetch_s);
  std::printf(
      "  of which reading    %.3f s  %.1f MB/s of reply (scan_history alone)\n", scan_s, mb(reply_bytes) / scan_s);
  std::printf("fprintf loop           %.3f s  %.1f MB/s of CSV\n", floor_s, mb(floor_bytes) / floor_s);
  if (curl_s >= 0) {
    const double whole_floor_s = curl_s + scan_s + floor_s;
    std::printf("curl fetch             %.3f s  %.1f MB/s of reply\n", curl_s, mb(reply_bytes) / curl_s);
    std::printf("floor                  %.3f s  (curl fetch + history reader + fprintf loop)\n", whole_floor_s);
    std::printf("command / floor        %.2fx  (goal: within 1.5x)\n", command_s / whole_floor_s);
  } else {
    std::printf("floor                  not measured (curl could not be run)\n");
  }
  std::printf("command / fprintf loop %.2fx\n", command_s / floor_s);
  std::printf(
      "without the fetch      %.3f s  %.1f MB/s of CSV = %.2fx the fprintf loop (read, filter, build, write + fsync)\n",
      local_s,
      mb(csv_bytes) / local_s,
      local_s / floor_s);
  std::printf("  of which building   %.3f s = %.2fx the fprintf loop; writing with fsync %.3f s\n",
              build_s,
              build_s / floor_s,
              local_s - build_s);
  if (peak_reset) {
    const double peak_mb = static_cast<double>(peak_kib - baseline_kib) * 1024 / 1e6;
    std::printf("command peak memory    %.1f MB above the idle process = %.2fx the reply (goal: under 4x)\n",
                peak_mb,
                peak_mb * 1e6 / static_cast<double>(reply_bytes));
  } else {
    std::printf("command peak memory    not measured (no /proc/self/clear_refs)\n");
  }

  close(stop_pipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove_all(folder);
  rt.join();
  return same ? 0 : 2;
}
