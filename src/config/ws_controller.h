// The live-feed switch: a latest-value channel of one boolean, created at
// start-up with the value false. WsController holds its sending end; the
// receiving end goes to the live feed. SharedWs is what commands receive.
#pragma once

#include <memory>
#include <utility>

#include "runtime/watch.h"

namespace config {

struct WsController {
  app::WatchSender<bool> online_tx;
};

struct SharedWs {
  std::shared_ptr<WsController> controller;

  // Sends on the switch; false when nothing receives (callers ignore it).
  bool send(bool online) const { return controller && controller->online_tx.send(online); }
};

// The switch with the value false: the shared controller and the one receiver.
inline std::pair<SharedWs, app::WatchReceiver<bool>> make_live_feed_switch() {
  auto [tx, rx] = app::watch_channel(false);
  auto controller = std::make_shared<WsController>(WsController{std::move(tx)});
  return {SharedWs{std::move(controller)}, std::move(rx)};
}

}  // namespace config
