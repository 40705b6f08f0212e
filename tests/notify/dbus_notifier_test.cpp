// The D-Bus notifier against a stand-in notification service on a private
// bus started by the test itself.
#include "notify/dbus_notifier.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "glib/main_thread.h"
#include "glib/ptr.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixed install paths; SetUp skips the whole test when either one is absent instead of failing it.
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPython = "/usr/bin/python3";
// Readiness waits only; nothing is timed.
constexpr auto kPatience = std::chrono::seconds(30);

// A spawned process whose standard output is read through a pipe; stop() works on a never-started
// Child too, so TearDown can call it on every path.
struct Child {
  GPid pid = 0;
  FILE* out = nullptr;

  // Starts argv with the given environment; false when it cannot start.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // These pointers borrow from args, which outlives the spawn call; the trailing nullptr ends
    // the list as GLib requires.
    std::vector<gchar*> argv;
    for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    // Starting from the current environment keeps what the child needs from it; each extra
    // "NAME=value" entry overrides or adds one variable.
    glib::Strv envp{g_get_environ()};
    for (const auto& e : env) {
      const auto eq = e.find('=');
      // g_environ_setenv takes the array it is given and returns the one to keep, so release() and
      // reset() leave exactly one owner.
      envp.reset(g_environ_setenv(envp.release(), e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE));
    }
    gint out_fd = -1;
    // DO_NOT_REAP_CHILD keeps the pid valid until stop() waits for it; stdin and stderr are
    // inherited and only stdout is piped.
    const gboolean ok = g_spawn_async_with_pipes(nullptr,
                                                 argv.data(),
                                                 envp.get(),
                                                 G_SPAWN_DO_NOT_REAP_CHILD,
                                                 nullptr,
                                                 nullptr,
                                                 &pid,
                                                 nullptr,
                                                 &out_fd,
                                                 nullptr,
                                                 nullptr);
    if (!ok) return false;
    // Wrapping the pipe in a FILE lets line() use fgets, and the fclose in stop() also closes the
    // descriptor.
    out = fdopen(out_fd, "r");
    return out != nullptr;
  }
  // The next line of its standard output, without the newline; empty at EOF.
  std::string line() {
    char buf[4096];
    // fgets reads at most 4095 bytes, so a longer line would come back in pieces over several
    // calls.
    if (out == nullptr || std::fgets(buf, sizeof buf, out) == nullptr) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // SIGTERM and then a blocking waitpid, so the process is gone on return; zeroing pid and out
  // makes a second call do nothing.
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      g_spawn_close_pid(pid);
      pid = 0;
    }
    if (out != nullptr) std::fclose(out);
    out = nullptr;
  }
};

// Each test gets its own dbus-daemon in a fresh temporary directory and a GLib main loop on a
// separate thread for the notifier; the fake notification service is started only by the tests
// that want one.
class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // After GTEST_SKIP, TearDown still runs, which is why it checks loop_ and dir_ before using
    // them.
    if (!fs::exists(kDaemon) || !fs::exists(kPython)) GTEST_SKIP() << "dbus-daemon or python3 missing";
    // mkdtemp replaces the trailing XXXXXX in place, so it writes the unique name into tmpl's own
    // buffer.
    std::string tmpl = (fs::temp_directory_path() / "notify-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    log_ = dir_ / "notifications.jsonl";
    const fs::path conf = dir_ / "bus.conf";
    // No service directories: nothing can be started on demand.
    std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir="
                        << dir_.string()
                        << "</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                           "</policy></busconfig>\n";
    // --print-address=1 sends the bus address to fd 1, the pipe; --nofork keeps the spawned pid
    // the daemon's own, so stop() ends the daemon.
    ASSERT_TRUE(daemon_.start({kDaemon, "--config-file=" + conf.string(), "--nofork", "--print-address=1"}));
    // The address is the first output line; empty means the daemon closed its output without
    // printing one.
    address_ = daemon_.line();
    ASSERT_FALSE(address_.empty()) << "dbus-daemon printed no address";

    // A private context, pushed as thread default only on thread_, keeps the notifier's GLib
    // callbacks on that one thread.
    context_.reset(g_main_context_new());
    loop_.reset(g_main_loop_new(context_.get(), FALSE));
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_.get());
      g_main_loop_run(loop_.get());
      g_main_context_pop_thread_default(context_.get());
    });
  }

  void TearDown() override {
    // The notifier was built on context_, so it goes first, while the loop still runs and before
    // the context is freed.
    notifier_.reset();
    if (loop_) {
      // Quit from inside the loop so that a quit cannot race its start.
      glib::post(context_.get(), [loop = loop_.get()] { g_main_loop_quit(loop); });
      thread_.join();
      loop_.reset();
      context_.reset();
    }
    // The fake client leaves before the bus it is connected to.
    fake_.stop();
    daemon_.stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The comma-separated capability list goes to the fake script as is; it joins this private bus
  // through DBUS_SESSION_BUS_ADDRESS.
  void start_fake(const std::string& capabilities) {
    ASSERT_TRUE(fake_.start({kPython, BRV_FAKE_NOTIFICATIONS, "--log", log_.string(), "--capabilities", capabilities},
                            {"DBUS_SESSION_BUS_ADDRESS=" + address_}));
    // A fake that fails to start closes its output, so line() returns an empty string and this
    // assertion fails with the hint.
    ASSERT_EQ(fake_.line(), "ready") << "the stand-in service did not start (is python3-gi installed?)";
  }

  // Replaces any earlier notifier; the drained callback may run on the loop thread, so it counts
  // under mutex_ and wakes wait_rounds.
  notify::DbusNotifier& notifier(const std::string& address) {
    notifier_ = std::make_unique<notify::DbusNotifier>(context_.get(), address);
    notifier_->set_drained_callback([this] {
      std::lock_guard lock(mutex_);
      ++rounds_;
      cv_.notify_all();
    });
    return *notifier_;
  }

  // Waits until the notifier has ended `n` rounds (handed over or dropped).
  bool wait_rounds(int n) {
    std::unique_lock lock(mutex_);
    // The predicate also covers rounds that ended before the wait began; the result is false only
    // after kPatience.
    return cv_.wait_for(lock, kPatience, [&] { return rounds_ >= n; });
  }

  // The records the fake service has written, once there are at least `n`.
  std::vector<json> records(std::size_t n) {
    // The fake writes the log from another process, so the file is reread from the start every 20
    // ms until n records or the deadline.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::vector<json> out;
    while (true) {
      out.clear();
      std::ifstream in(log_);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(json::parse(line));
      }
      // At the deadline the short list is returned, and the caller's size assertion then reports
      // the shortfall.
      if (out.size() >= n || std::chrono::steady_clock::now() > deadline) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  fs::path dir_, log_;
  std::string address_;
  Child daemon_, fake_;
  glib::MainContext context_;
  glib::MainLoop loop_;
  std::thread thread_;
  std::unique_ptr<notify::DbusNotifier> notifier_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int rounds_ = 0;
};

// The pointer refers into recs and is valid only while recs lives; the first match wins.
const json* find_title(const std::vector<json>& recs, const std::string& title) {
  for (const auto& r : recs) {
    if (r["title"] == title) return &r;
  }
  return nullptr;
}

TEST_F(PrivateBus, CallsFromManyThreadsEachBecomeANewPlainNotification) {
  start_fake("body,actions");
  auto& n = notifier(address_);
  std::vector<std::thread> callers;
  // The three calls race, so records are matched by title below, never by position.
  callers.emplace_back([&] { n.show("Nowe zgłoszenie — Serwis kotła", "#1 · <b>a & b</b>"); });
  // The length 9 keeps the embedded NUL, which std::string would otherwise stop at.
  callers.emplace_back([&] { n.show("bad \xff title", std::string("nul\0after", 9)); });
  callers.emplace_back([&] { n.show("third", ""); });
  for (auto& t : callers) t.join();

  const auto recs = records(3);
  ASSERT_EQ(recs.size(), 3u);
  for (const auto& r : recs) {
    EXPECT_EQ(r["replaces_id"], 0);
    EXPECT_EQ(r["expire_timeout"], -1);
    EXPECT_EQ(r["actions"], json::array());
    EXPECT_EQ(r["app_icon"], "");
    EXPECT_EQ(r["app_name"], notify::kNotificationAppName);
  }
  const json* first = find_title(recs, "Nowe zgłoszenie — Serwis kotła");
  ASSERT_NE(first, nullptr);
  // This server lists no body-markup capability, so the body reaches it byte for byte.
  EXPECT_EQ((*first)["body"], "#1 · <b>a & b</b>") << "no markup support: body unchanged";
  // The 0xFF byte comes back as the replacement character, encoded as EF BF BD.
  const json* bad = find_title(recs, "bad \xEF\xBF\xBD title");
  ASSERT_NE(bad, nullptr) << "invalid UTF-8 is replaced, not refused";
  EXPECT_EQ((*bad)["body"],
            "nul\xEF\xBF\xBD"
            "after");
  EXPECT_NE(find_title(recs, "third"), nullptr);
}

TEST_F(PrivateBus, BodyIsEscapedWhenTheServerReadsMarkup) {
  // With body-markup listed, <, >, & and ' in the body become entities, while the title stays as
  // given.
  start_fake("body,body-markup");
  auto& n = notifier(address_);
  n.show("<i>title</i>", "<b>Tom & Jerry</b> 'x'");
  n.show("second", "a<b");
  const auto recs = records(2);
  ASSERT_EQ(recs.size(), 2u);
  const json* first = find_title(recs, "<i>title</i>");
  ASSERT_NE(first, nullptr) << "the title is never markup";
  EXPECT_EQ((*first)["body"], "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &apos;x&apos;");
  const json* second = find_title(recs, "second");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ((*second)["body"], "a&lt;b");
}

TEST_F(PrivateBus, WithoutAServiceTheNotificationIsDroppedAndTheServiceIsAskedAgainLater) {
  // No service is on the bus yet; wait_rounds(1) makes sure the first round has ended before the
  // fake starts.
  auto& n = notifier(address_);
  n.show("lost", "<x>");
  ASSERT_TRUE(wait_rounds(1));
  start_fake("body");
  n.show("found", "<x>");
  ASSERT_TRUE(wait_rounds(2));
  const auto recs = records(1);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["title"], "found");
  // The fake lacks body-markup, so "<x>" arriving unescaped shows capabilities were asked again
  // for this round.
  EXPECT_EQ(recs[0]["body"], "<x>") << "capabilities were asked again, not guessed from the failure";
}

TEST_F(PrivateBus, UnreachableBusDropsEverythingWithoutBlocking) {
  // Nothing listens at this path; each show still ends its round within kPatience, so neither wait
  // blocks.
  auto& n = notifier("unix:path=" + (dir_ / "no-such-socket").string());
  n.show("a", "b");
  ASSERT_TRUE(wait_rounds(1));
  n.show("c", "d");
  ASSERT_TRUE(wait_rounds(2));
}

}  // namespace
