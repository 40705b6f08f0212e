// A deadline over a chain of asynchronous steps: when it passes, `on_expire`
// runs (it closes the socket or cancels the resolver), which makes the step
// in progress fail. Everything runs on one strand. Internal to src/net.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace net::detail {

class Deadline : public std::enable_shared_from_this<Deadline> {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline(boost::asio::any_io_executor strand, std::function<void()> on_expire)
      : timer_(std::move(strand)), on_expire_(std::move(on_expire)) {}

  // (Re)starts the deadline; an earlier arm no longer counts.
  void arm(Clock::time_point at) {
    const std::uint64_t gen = ++generation_;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), gen](const boost::system::error_code& ec) {
      if (ec || gen != self->generation_ || self->expired_) return;
      self->expired_ = true;
      if (self->on_expire_) self->on_expire_();
    });
  }

  void disarm() {
    ++generation_;
    timer_.cancel();
  }

  // Drops the expiry action (it may own the socket) once the work is over.
  void release() {
    disarm();
    on_expire_ = nullptr;
  }

  bool expired() const { return expired_; }

 private:
  boost::asio::steady_timer timer_;
  std::function<void()> on_expire_;
  std::uint64_t generation_ = 0;
  bool expired_ = false;
};

}  // namespace net::detail
