// The sign-in commands: "auth_state", "auth_login_password",
// "auth_login_google", "auth_forgot_password" and "auth_logout".
#pragma once

#include "commands/dispatcher.h"

namespace commands {

// Registers the five bodies. Fails only when one of them is already taken.
Status register_auth_commands(Dispatcher& d);

struct LoginPasswordArgs {
  std::string email;
  std::string password;
  static constexpr auto schema() {
    return json::record<LoginPasswordArgs>("LoginPasswordArgs",
                                           0,
                                           json::required("email", &LoginPasswordArgs::email),
                                           json::required("password", &LoginPasswordArgs::password));
  }
};

struct ForgotPasswordArgs {
  std::string email;
  static constexpr auto schema() {
    return json::record<ForgotPasswordArgs>(
        "ForgotPasswordArgs", 0, json::required("email", &ForgotPasswordArgs::email));
  }
};

// Bodies, exposed for tests.
Task<Reply> auth_state(Call c);
Task<Reply> auth_login_password(Call c, LoginPasswordArgs a);
Task<Reply> auth_login_google(Call c);
Task<Reply> auth_forgot_password(Call c, ForgotPasswordArgs a);
Task<Reply> auth_logout(Call c);

}  // namespace commands
