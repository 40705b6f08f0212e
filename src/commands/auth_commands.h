// The sign-in commands: "auth_state", "auth_login_password",
// "auth_login_google", "auth_forgot_password" and "auth_logout".
#pragma once

#include "commands/dispatcher.h"

namespace commands {

// Registers the five bodies. Fails only when one of them is already taken.
Status register_auth_commands(Dispatcher& d);

// Bodies, exposed for tests.
Task auth_state(Call c);
Task auth_login_password(Call c);
Task auth_login_google(Call c);
Task auth_forgot_password(Call c);
Task auth_logout(Call c);

}  // namespace commands
