/*
 * Routes the page's plugin calls. After the access check and after parsing the arguments as a JSON
 * object, handle compares the full command name against a chain of fixed names. Each branch
 * answers through respond once, or hands respond to the folder chooser. Event listen and unlisten
 * go to the shared ListenerRegistry, the folder chooser and start-at-login go to the injected
 * PluginServices, and the app and notification queries answer from package constants or the
 * installed files. A name whose service is unset falls through to the final not-supported answer.
 */
#include "shell/plugins.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "json/text.h"
#include "package_info.h"
#include "shell/acl.h"
#include "shell/bridge_protocol.h"

namespace shell {
namespace {

constexpr const app::PackageInfo& kInfo = app::kPackageInfo;

// Produces, for example, invalid args `event` for command `plugin:event|listen`: expected a
// string, encoded as a JSON string.
std::string invalid_args(std::string_view key, std::string_view name, std::string_view why) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(name).append("`: ").append(why);
  return error_json(text);
}

// Event names: letters, digits, '-', '/', ':' and '_', not empty.
bool valid_event_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A non-negative integer that fits `max`.
std::optional<std::uint64_t> read_uint(const nlohmann::json& v, std::uint64_t max) {
  // Floats are refused even when whole, such as 3.0, and negatives are refused in the signed
  // branch. With max 0x7fffffff, both -1 and 2147483648 give nullopt.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= max) return u;
  } else if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0 && static_cast<std::uint64_t>(i) <= max) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

}  // namespace

// APPIMAGE takes precedence over the package check, and an unset or relative value is ignored. An
// empty exe means the executable is unknown, so the answer is null.
std::string bundle_type_json(const char* appimage, const std::filesystem::path& exe,
                             const std::filesystem::path& dpkg_list) {
  if (appimage != nullptr && std::filesystem::path(appimage).is_absolute()) return "\"appimage\"";
  if (exe.empty()) return "null";
  // A missing list file opens in a failed state, so the loop never runs and the answer is null.
  std::ifstream list(dpkg_list);
  std::string line;
  while (std::getline(list, line)) {
    std::error_code ec;
    // equivalent compares the files themselves, not how their paths are spelled. With ec, any
    // error, such as a listed file that no longer exists, counts as no match.
    if (std::filesystem::path(line).is_absolute() && std::filesystem::equivalent(line, exe, ec)) return "\"deb\"";
  }
  return "null";
}

std::string not_supported_json(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not supported");
  return error_json(text);
}

void PluginRouter::handle(std::string_view window_label, std::string_view name, std::string_view args_json,
                          Respond respond) {
  // The access check runs before the arguments are parsed, so a refused call gets the refusal
  // whatever its arguments were.
  if (!acl_allows(window_label, name)) {
    respond(false, error_json(acl_refusal(name)));
    return;
  }
  const std::string full(name);
  json::Expected<nlohmann::json> read = json::read<nlohmann::json>(args_json);
  // Unreadable JSON becomes null and then fails the object check, so bad text and non-object
  // values get the same answer.
  const nlohmann::json args = read.ok() ? std::move(read).value() : nlohmann::json();
  if (!args.is_object()) {
    respond(false, invalid_args("args", full, "expected an object"));
    return;
  }

  if (name == "plugin:event|listen") {
    auto ev = args.find("event");
    if (ev == args.end() || !ev->is_string()) {
      respond(false, invalid_args("event", full, "expected a string"));
      return;
    }
    const std::string event = ev->get<std::string>();
    if (!valid_event_name(event)) {
      respond(false, invalid_args("event", full, "invalid event name"));
      return;
    }
    auto handler = args.find("handler");
    std::optional<std::uint64_t> cb;
    // The cap keeps the value within 31 bits, so the uint32 cast below loses nothing. 0 is refused
    // as a callback id.
    if (handler != args.end()) cb = read_uint(*handler, 0x7fffffff);
    if (!cb || *cb == 0) {
      respond(false, invalid_args("handler", full, "expected a callback id"));
      return;
    }
    const std::uint64_t id = listeners_.listen(event, static_cast<std::uint32_t>(*cb));
    respond(true, std::to_string(id));
    return;
  }
  if (name == "plugin:event|unlisten") {
    auto ev = args.find("event");
    auto eid = args.find("eventId");
    if (ev == args.end() || !ev->is_string()) {
      respond(false, invalid_args("event", full, "expected a string"));
      return;
    }
    std::optional<std::uint64_t> id;
    // Any 64-bit value is accepted here. An id that names no listener of this event still answers
    // null.
    if (eid != args.end()) id = read_uint(*eid, UINT64_MAX);
    if (!id) {
      respond(false, invalid_args("eventId", full, "expected a listener id"));
      return;
    }
    listeners_.unlisten(ev->get<std::string>(), *id);
    respond(true, "null");
    return;
  }
  // Notification permission is always reported as granted, without asking the desktop.
  if (name == "plugin:notification|is_permission_granted") {
    respond(true, "true");
    return;
  }
  if (name == "plugin:notification|request_permission" || name == "plugin:notification|permission_state") {
    respond(true, "\"granted\"");
    return;
  }
  // What the program is. The shell is part of the program, so its version is the program's.
  if (name == "plugin:app|version" || name == "plugin:app|shell_version") {
    respond(true, json::quoted(kInfo.version));
    return;
  }
  if (name == "plugin:app|name") {
    respond(true, json::quoted(kInfo.name));
    return;
  }
  if (name == "plugin:app|identifier") {
    respond(true, json::quoted(kInfo.identifier));
    return;
  }
  if (name == "plugin:app|supports_multiple_windows") {
    respond(true, "true");
    return;
  }
  if (name == "plugin:app|bundle_type") {
    std::error_code ec;
    // When the link cannot be read, an empty path is passed and the answer is null unless APPIMAGE
    // is set.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string list = "/var/lib/dpkg/info/" + std::string(kInfo.package_name) + ".list";
    respond(true, bundle_type_json(std::getenv("APPIMAGE"), ec ? std::filesystem::path() : exe, list));
    return;
  }
  // Without a pick_folder service, this branch and the other service branches fall through to the
  // final not-supported answer.
  if (name == "plugin:dialog|open" && services_.pick_folder) {
    auto opts = args.find("options");
    if (opts == args.end() || !opts->is_object()) {
      respond(false, invalid_args("options", full, "expected an object"));
      return;
    }
    // Absent or null flags are off; any other non-boolean is refused.
    bool flags[2] = {false, false};
    const char* keys[2] = {"directory", "multiple"};
    for (int i = 0; i < 2; ++i) {
      auto f = opts->find(keys[i]);
      if (f == opts->end() || f->is_null()) continue;
      if (!f->is_boolean()) {
        respond(false, invalid_args("options", full, std::string(keys[i]) + ": expected a boolean"));
        return;
      }
      flags[i] = f->get<bool>();
    }
    const bool directory = flags[0];
    const bool multiple = flags[1];
    // Only a single folder is supported: {directory: false} or {directory: true, multiple: true}
    // both answer not supported.
    if (!directory || multiple) {
      respond(false, not_supported_json(full));
      return;
    }
    std::string title;
    // A missing or non-string title is not an error; the chooser simply gets an empty title.
    if (auto t = opts->find("title"); t != opts->end() && t->is_string()) title = t->get<std::string>();
    // respond is copied into the callback and answers later, when the chooser closes. A cancel
    // answers ok with null, not a failure.
    services_.pick_folder(std::move(title), [respond](std::optional<std::string> path) {
      respond(true, path ? json::quoted(*path) : std::string("null"));
    });
    return;
  }
  if (name == "plugin:autostart|is_enabled" && services_.autostart_is_enabled) {
    Result<bool> r = services_.autostart_is_enabled();
    // A failed Result reaches the page as its error's own JSON.
    if (r) {
      respond(true, *r ? "true" : "false");
    } else {
      respond(false, r.error().to_json());
    }
    return;
  }
  if ((name == "plugin:autostart|enable" && services_.autostart_enable) ||
      (name == "plugin:autostart|disable" && services_.autostart_disable)) {
    // The condition above ensures the chosen service is set, so neither call goes to an empty
    // function.
    Status s = name == "plugin:autostart|enable" ? services_.autostart_enable() : services_.autostart_disable();
    if (s) {
      respond(true, "null");
    } else {
      respond(false, s.error().to_json());
    }
    return;
  }
  // Every granted name not matched above, including service commands whose service is unset, ends
  // here.
  respond(false, not_supported_json(full));
}

}  // namespace shell
