// Work handed to the main thread from any thread, run in the order posted.
#pragma once

#include <functional>

namespace shell {

// Queues `fn` to run on the main thread's default main context. Never waits;
// callable from any thread. Work posted from one thread runs in posting order.
void post_main(std::function<void()> fn);

}  // namespace shell
