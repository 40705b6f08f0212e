// The program's one name for a coroutine task (a Boost.Asio awaitable).
#pragma once

#include <boost/asio/awaitable.hpp>

namespace app {

template <class T>
using Task = boost::asio::awaitable<T>;

}  // namespace app
