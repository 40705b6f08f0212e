#include "ws/online_commands.h"

#include "api/client.h"
#include "commands/reply.h"

namespace ws {
namespace {

// The local steps once the marketplace has answered; they cannot fail. An
// answer that a later change overtook (a switch while a sync was on its way,
// a sign-out) changes nothing and the reply is the switch as it stands.
commands::Reply adopt(const commands::Call& c, config::TurnOrder::Turn& turn, bool online) {
  const config::SharedState& state = c.state();
  const bool adopted = turn.adopt([&] {
    state->online.set(online);
    (void)c.ws().send(online);
    c.app().tray.set_online_icon(online);
  });
  return commands::bool_reply(adopted ? online : state->online.get());
}

}  // namespace

commands::Task<commands::Reply> online_get(commands::Call c) {
  co_return commands::bool_reply(c.state()->online.get());
}

commands::Task<commands::Reply> online_set(commands::Call c, OnlineSetArgs a) {
  config::TurnOrder::Turn turn = c.state()->online_turns.change();
  auto answer = co_await api::ApiClient(c.state()).online_status_set(a.online);
  if (!answer) co_return answer.take_error();
  co_return adopt(c, turn, answer->is_online);
}

commands::Task<commands::Reply> online_sync(commands::Call c) {
  config::TurnOrder::Turn turn = c.state()->online_turns.look();
  auto answer = co_await api::ApiClient(c.state()).online_status_get();
  if (!answer) co_return answer.take_error();
  co_return adopt(c, turn, answer->is_online);
}

commands::Task<commands::Reply> ws_status(commands::Call c) {
  co_return commands::to_reply(c.state()->ws_status.get());
}

Status register_online_commands(commands::Dispatcher& d) {
  if (Status s = d.add("online_get", online_get); !s) return s;
  if (Status s = d.add("online_set", online_set); !s) return s;
  if (Status s = d.add("online_sync", online_sync); !s) return s;
  return d.add("ws_status", ws_status);
}

}  // namespace ws
