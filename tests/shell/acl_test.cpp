/*
 * Checks the fixed command table and the decisions built on it. acl_allows grants an exact command
 * name only to the window "main", acl_refusal builds the refusal text, is_plugin_command tests the
 * "plugin:" prefix, and opener_scope_allows decides which URL schemes may be opened.
 */
#include "shell/acl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

TEST(Acl, TableHasTheGrantedNamesSortedAndUnique) {
  auto names = shell::granted_plugin_commands();
  // 130 is the sum of the per-module counts below: 8+3+3+4+5+22+16+2+8+1+14+12+4+28.
  ASSERT_EQ(names.size(), 130u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // The set drops duplicates, so a size of 130 again means no name appears twice.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 130u);

  std::map<std::string, int> per_module;
  for (std::string_view n : names) {
    ASSERT_TRUE(n.starts_with("plugin:")) << n;
    const auto bar = n.find('|');
    ASSERT_NE(bar, std::string_view::npos) << n;
    // "plugin:" is 7 bytes, so for "plugin:event|listen" the bar is at 12 and substr(7, 5) gives
    // "event".
    ++per_module[std::string(n.substr(7, bar - 7))];
  }
  const std::map<std::string, int> expected = {{"app", 8},
                                               {"autostart", 3},
                                               {"dialog", 3},
                                               {"event", 4},
                                               {"image", 5},
                                               {"menu", 22},
                                               {"notification", 16},
                                               {"opener", 2},
                                               {"path", 8},
                                               {"resources", 1},
                                               {"store", 14},
                                               {"tray", 12},
                                               {"webview", 4},
                                               {"window", 28}};
  EXPECT_EQ(per_module, expected);
}

TEST(Acl, DecisionsForWindowMain) {
  struct Case {
    const char* window;
    const char* name;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "plugin:event|listen", true},
      {"main", "plugin:event|unlisten", true},
      {"main", "plugin:dialog|open", true},
      {"main", "plugin:notification|is_permission_granted", true},
      {"main", "plugin:notification|request_permission", true},
      {"main", "plugin:autostart|is_enabled", true},
      {"main", "plugin:autostart|enable", true},
      {"main", "plugin:autostart|disable", true},
      {"main", "plugin:opener|open_url", true},
      {"main", "plugin:webview|internal_toggle_devtools", true},
      {"main", "plugin:window|internal_toggle_maximize", true},
      // Present in the modules but not granted.
      {"main", "plugin:window|set_title", false},
      {"main", "plugin:window|close", false},
      {"main", "plugin:window|hide", false},
      {"main", "plugin:opener|open_path", false},
      {"main", "plugin:webview|create_webview", false},
      // Exact names only.
      {"main", "plugin:event|Listen", false},
      {"main", "plugin:event|listen ", false},
      {"main", "plugin:event", false},
      {"main", "event|listen", false},
      {"main", "", false},
      // Other windows get nothing.
      {"other", "plugin:event|listen", false},
      {"Main", "plugin:dialog|open", false},
      {"", "plugin:dialog|open", false},
  };
  for (const Case& c : cases) {
    // The streamed window and name show which case failed.
    EXPECT_EQ(shell::acl_allows(c.window, c.name), c.allowed) << c.window << " " << c.name;
  }
}

TEST(Acl, RefusalTextAndPrefix) {
  // The name is copied into the text as given.
  EXPECT_EQ(shell::acl_refusal("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
  EXPECT_TRUE(shell::is_plugin_command("plugin:x"));
  EXPECT_FALSE(shell::is_plugin_command("settings_get"));
  // The prefix is case-sensitive, so "Plugin:" is not a plugin command.
  EXPECT_FALSE(shell::is_plugin_command("Plugin:event|listen"));
}

TEST(Acl, OpenerScope) {
  // Only http, https, mailto and tel are accepted; the scheme must be lowercase, and text without
  // a scheme such as "-x" is refused.
  EXPECT_TRUE(shell::opener_scope_allows("https://example.org/a"));
  EXPECT_TRUE(shell::opener_scope_allows("http://example.org"));
  EXPECT_TRUE(shell::opener_scope_allows("mailto:a@b.c"));
  EXPECT_TRUE(shell::opener_scope_allows("tel:+48123"));
  EXPECT_FALSE(shell::opener_scope_allows("file:///etc/passwd"));
  EXPECT_FALSE(shell::opener_scope_allows("smb://host/share"));
  EXPECT_FALSE(shell::opener_scope_allows("HTTPS://example.org"));
  EXPECT_FALSE(shell::opener_scope_allows("-x"));
}

}  // namespace
