// The online state commands: "online_get", "online_set", "online_sync" and
// "ws_status". The marketplace is asked first; only its answer changes the
// local flag, the live-feed switch and the tray, in that order.
#pragma once

#include "commands/dispatcher.h"
#include "json/reader.h"

namespace ws {

struct OnlineSetArgs {
  bool online = false;
  static constexpr auto schema() {
    return json::record<OnlineSetArgs>("OnlineSetArgs", 0, json::required("online", &OnlineSetArgs::online));
  }
};

commands::Task<commands::Reply> online_get(commands::Call c);
commands::Task<commands::Reply> online_set(commands::Call c, OnlineSetArgs a);
commands::Task<commands::Reply> online_sync(commands::Call c);
commands::Task<commands::Reply> ws_status(commands::Call c);

// Registers the four bodies.
Status register_online_commands(commands::Dispatcher& d);

}  // namespace ws
