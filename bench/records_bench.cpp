// Reader throughput on generated marketplace replies, against
// nlohmann::json::parse of the same bytes. Prints MB/s; not a test.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/models/models.h"
#include "json/number.h"
#include "json/text.h"

namespace m = api::models;

namespace {

// Builds an array of n requests with nested objects, arrays, nulls, an escaped newline and Polish
// letters.
std::string request_list(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    // Days run from 10 to 27 (10 + i % 18), so every date has two digits.
    s += R"({"id":)" + std::to_string(100000 + i) + R"(,"created_at":"2024-05-)" + std::to_string(10 + i % 18) +
         R"(T08:15:00Z","status":"PENDING","type":"boilerService","distance":)";
    json::append_double(s, 3.25 + i * 0.01);
    s += R"(,"latitude":)";
    json::append_double(s, 52.2297 + (i % 100) * 0.001);
    s += R"(,"longitude":)";
    json::append_double(s, 21.0122 - (i % 50) * 0.002);
    s += R"(,"user":{"id":)" + std::to_string(5000 + i) + R"(,"email":"klient)" + std::to_string(i) +
         R"(@example.pl","first_name":"Łukasz","last_name":"Żółć",)"
         R"("phone_number":"+48 600 100 200","type":"client"},)"
         R"("description":"Kocioł gazowy nie uruchamia się, błąd E)" +
         std::to_string(i % 90) +
         R"(, proszę o szybki kontakt.\nDostęp od podwórza.",)"
         R"("details":{"boiler_brand":"Vaillant","boiler_age":)" +
         std::to_string(i % 20) +
         R"(,"symptoms":["no_heat","error_code"],"access":{"floor":2,"elevator":true}},)"
         R"("images":[{"url":"https://cdn.example.pl/img/)" +
         std::to_string(i) +
         R"(.jpg","w":1280,"h":960}],)"
         R"("is_referred_client":false,"already_offered":false,"cluster":null,"route_slot_id":null,)"
         R"("route_slot":null,"unknown_extra":{"a":[1,2,3]}})";
  }
  s += "]";
  return s;
}

// One order in three (i % 3 == 0) is IN_PROGRESS; the rest are COMPLETED.
std::string order_history(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += R"({"id":)" + std::to_string(700000 + i) + R"(,"status":")" + (i % 3 ? "COMPLETED" : "IN_PROGRESS") +
         R"(","type":"heatingFuelDelivery","created_at":"2024-03-)" + std::to_string(10 + i % 18) +
         R"(T10:00:00Z","completed_at":null,"customer":{"name":"Jan Kowalski","city":"Kraków"},)"
         R"("offer":{"travel_cost_gross":)";
    json::append_double(s, 50.0 + i % 7);
    s += R"(,"assistance_cost_gross":)";
    json::append_double(s, 1200.5 + i);
    s += R"(,"description":"Dostawa 1000 l"},"latitude":50.06,"longitude":19.94,"tags":["fuel","b2c"]})";
  }
  s += "]";
  return s;
}

// Runs parse at least once and repeats it until 0.5 s have passed. The result is megabytes read
// per second: a 2 MB text read 300 times in 0.6 s gives 1000 MB/s.
template <class F>
double mb_per_s(const std::string& text, F&& parse) {
  using clock = std::chrono::steady_clock;
  // Repeat until at least ~0.5 s has passed.
  int reps = 0;
  auto start = clock::now();
  double secs = 0;
  do {
    parse();
    ++reps;
    secs = std::chrono::duration<double>(clock::now() - start).count();
  } while (secs < 0.5);
  return static_cast<double>(text.size()) * reps / secs / 1e6;
}

// A ratio above 1 means the reader was faster than nlohmann::json::parse.
void report(const char* name, const std::string& text, double ours, double theirs) {
  std::printf("%-34s %8.2f MB  reader %8.1f MB/s   nlohmann::json::parse %8.1f MB/s   ratio %.2f\n",
              name,
              static_cast<double>(text.size()) / 1e6,
              ours,
              theirs,
              ours / theirs);
}

}  // namespace

int main() {
  const std::string list = request_list(1000);
  const std::string history = order_history(10000);

  // Each timed call adds to sink, and sink is printed at the end, so the results are used.
  std::size_t sink = 0;
  {
    // This is checked once before timing: the list must read and yield all 1000 elements.
    // Otherwise the program exits 1 with the reader's error or "size".
    auto check = m::read_text<std::vector<m::ServiceRequestShort>>(list);
    if (!check.ok() || check->size() != 1000) {
      std::fprintf(stderr, "request list does not read: %s\n", check.ok() ? "size" : check.error().message().c_str());
      return 1;
    }
  }
  // The timed loop dereferences the result without a check, counting on the check above.
  double ours = mb_per_s(list, [&] { sink += m::read_text<std::vector<m::ServiceRequestShort>>(list)->size(); });
  double theirs = mb_per_s(list, [&] { sink += nlohmann::json::parse(list).size(); });
  report("1,000-request list (typed)", list, ours, theirs);

  ours = mb_per_s(history, [&] { sink += json::read<nlohmann::json>(history).value().size(); });
  theirs = mb_per_s(history, [&] { sink += nlohmann::json::parse(history).size(); });
  report("10,000-order history (untyped)", history, ours, theirs);

  // Only validates, and is compared with the nlohmann::json::parse rate measured just before on
  // the same history.
  ours = mb_per_s(history, [&] { sink += json::read<json::Skip>(history).ok(); });
  report("10,000-order history (validate)", history, ours, theirs);

  std::printf("(checksum %zu)\n", sink);
  return 0;
}
