/*
 * Bodies of the sign-in commands. Each works through its Call, hands the work to the auth module
 * or the API client, and turns a failing Result or Status into its error reply. On success it
 * replies with the new auth state as JSON or with a null reply. Logout turns the online flag off,
 * tells the service, clears the session and emits "auth:changed" carrying an empty AuthState.
 */
#include "commands/auth_commands.h"

#include "api/client.h"
#include "auth/google.h"
#include "auth/session.h"
#include "commands/reply.h"

namespace commands {

Task<Reply> auth_state(Call c) { co_return to_reply(c.state()->auth.get()); }

Task<Reply> auth_login_password(Call c, LoginPasswordArgs a) {
  Result<config::AuthState> r =
      co_await auth::login_password(c.app(), c.state(), std::move(a.email), std::move(a.password));
  if (!r) co_return r.take_error();
  co_return to_reply(*r);
}

Task<Reply> auth_login_google(Call c) {
  auth::google::Options options;
  Result<config::AuthState> r = co_await auth::google::login_google(c.app(), c.state(), options);
  if (!r) co_return r.take_error();
  co_return to_reply(*r);
}

Task<Reply> auth_forgot_password(Call c, ForgotPasswordArgs a) {
  api::ApiClient api(c.state());
  Status sent = co_await api.forgot_password(std::move(a.email));
  if (!sent) co_return sent.take_error();
  co_return null_reply();
}

Task<Reply> auth_logout(Call c) {
  const config::SharedState& state = c.state();
  // The offline message on the socket and the cleared online flag are done inside
  // online_turns.overtake; a failed send is ignored.
  state->online_turns.overtake([&] {
    (void)c.ws().send(false);
    state->online.set(false);
  });
  // Sent while the session is still in place so that it carries the bearer
  // token; its outcome does not matter.
  api::ApiClient api(state);
  (void)co_await api.online_status_set(false);
  auth::clear_session(state);
  c.app().events.emit("auth:changed", config::AuthState{}.to_json());
  co_return null_reply();
}

Status register_auth_commands(Dispatcher& d) {
  if (Status s = d.add("auth_state", auth_state); !s) return s;
  if (Status s = d.add("auth_login_password", auth_login_password); !s) return s;
  if (Status s = d.add("auth_login_google", auth_login_google); !s) return s;
  if (Status s = d.add("auth_forgot_password", auth_forgot_password); !s) return s;
  return d.add("auth_logout", auth_logout);
}

}  // namespace commands
