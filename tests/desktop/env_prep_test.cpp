/*
 * Checks startup::prepare_env against an injected path-existence check, and prepare_process_env
 * against the real process environment. prepare_env fills in the four graphics variables of
 * kDefaults that are absent and returns the names it set, in order. Under an AppImage, where
 * APPIMAGE or APPDIR is present even with an empty value and LD_PRELOAD is absent, it also sets
 * LD_PRELOAD to the first path the check accepts. The Case table drives the first test, and with
 * and plus build each expected result from the defaults.
 */
#include "desktop/env_prep.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using startup::EnvMap;

// existing lists the paths the fake check reports as present; set_order is the exact vector
// prepare_env must return.
struct Case {
  const char* name;
  EnvMap env;
  std::set<std::string> existing;
  EnvMap expected;
  std::vector<std::string> set_order;
};

const EnvMap kDefaults = {
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
    {"__NV_DISABLE_EXPLICIT_SYNC", "1"},
    {"GDK_BACKEND", "x11"},
};
// Expected return order when all four defaults are missing; cases with some names present keep
// this relative order.
const std::vector<std::string> kDefaultOrder = {
    "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE", "__NV_DISABLE_EXPLICIT_SYNC", "GDK_BACKEND"};

// Entries of extra overwrite base, so a present value replaces its default, e.g. GDK_BACKEND ""
// replaces "x11".
EnvMap with(EnvMap base, const EnvMap& extra) {
  for (const auto& [k, v] : extra) base.insert_or_assign(k, v);
  return base;
}

std::vector<std::string> plus(std::vector<std::string> v, std::string extra) {
  v.push_back(std::move(extra));
  return v;
}

TEST(PrepareEnv, GraphicsDefaultsAndAppImagePreload) {
  const std::string lib_x86 = "/lib/x86_64-linux-gnu/libwayland-client.so.0";
  const std::string usr_lib = "/usr/lib/libwayland-client.so.0";
  const std::string aarch = "/lib/aarch64-linux-gnu/libwayland-client.so.0";
  const std::vector<Case> cases = {
      {"empty environment gets the four defaults, in order", {}, {lib_x86}, kDefaults, kDefaultOrder},
      {"present values are kept, even empty ones",
       {{"GDK_BACKEND", ""}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
       {},
       with(kDefaults, {{"GDK_BACKEND", ""}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}),
       {"WEBKIT_DISABLE_COMPOSITING_MODE", "__NV_DISABLE_EXPLICIT_SYNC"}},
      {"empty APPDIR, only the fourth path exists",
       {{"APPDIR", ""}},
       {lib_x86},
       with(kDefaults, {{"APPDIR", ""}, {"LD_PRELOAD", lib_x86}}),
       plus(kDefaultOrder, "LD_PRELOAD")},
      {"APPIMAGE: the first existing path wins",
       {{"APPIMAGE", "/x.AppImage"}},
       {aarch, usr_lib, lib_x86},
       with(kDefaults, {{"APPIMAGE", "/x.AppImage"}, {"LD_PRELOAD", usr_lib}}),
       plus(kDefaultOrder, "LD_PRELOAD")},
      {"no AppImage: LD_PRELOAD left alone", {}, {usr_lib}, kDefaults, kDefaultOrder},
      {"empty LD_PRELOAD counts as present",
       {{"APPDIR", "/a"}, {"LD_PRELOAD", ""}},
       {usr_lib},
       with(kDefaults, {{"APPDIR", "/a"}, {"LD_PRELOAD", ""}}),
       kDefaultOrder},
      {"under an AppImage with no path present LD_PRELOAD stays unset",
       {{"APPIMAGE", "/x"}},
       {},
       with(kDefaults, {{"APPIMAGE", "/x"}}),
       kDefaultOrder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvMap env = c.env;
    std::vector<std::string> tested;
    // Records every path asked about, so the test can prove no probing happened.
    const auto exists = [&](const std::string& p) {
      tested.push_back(p);
      return c.existing.contains(p);
    };
    EXPECT_EQ(startup::prepare_env(env, exists), c.set_order);
    EXPECT_EQ(env, c.expected);
    // Paths may be probed only when an AppImage marker is present and LD_PRELOAD is absent. In the
    // first case lib_x86 "exists", but no marker is set, so it must not even be asked about.
    const bool appimage = c.env.contains("APPIMAGE") || c.env.contains("APPDIR");
    if (!appimage || c.env.contains("LD_PRELOAD")) {
      EXPECT_TRUE(tested.empty()) << "nothing may be tested";
    }
  }
}

// With every check failing, all six paths are asked in kWaylandClientPaths order, so the search
// does not stop early.
TEST(PrepareEnv, PathsAreTriedInTheFixedOrder) {
  EnvMap env{{"APPIMAGE", "/x"}};
  std::vector<std::string> tested;
  startup::prepare_env(env, [&](const std::string& p) {
    tested.push_back(p);
    return false;
  });
  EXPECT_EQ(tested, startup::kWaylandClientPaths);
  // ASSERT stops the test before tested[2] could index past the end.
  ASSERT_EQ(tested.size(), 6u);
  EXPECT_EQ(tested[2], "/usr/lib/x86_64-linux-gnu/libwayland-client.so.0");
}

}  // namespace

namespace {

// Changes the real process environment, and the changes outlive the test.
TEST(PrepareEnv, RealEnvironmentKeepsPresentValues) {
  ::setenv("GDK_BACKEND", "", 1);
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
  ::unsetenv("APPIMAGE");
  ::unsetenv("APPDIR");
  ::unsetenv("LD_PRELOAD");
  startup::prepare_process_env();
  EXPECT_STREQ(std::getenv("GDK_BACKEND"), "");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "0");
  EXPECT_STREQ(std::getenv("__NV_DISABLE_EXPLICIT_SYNC"), "1");
  // LD_PRELOAD stays unset because both AppImage markers were removed above.
  EXPECT_EQ(std::getenv("LD_PRELOAD"), nullptr);
}

}  // namespace
