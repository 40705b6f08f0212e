// Event listeners registered by the page ("plugin:event|listen"). Lives on
// the main thread only; cleared whenever a new page load commits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Listener {
  std::uint64_t id = 0;           // listener id handed to the page
  std::uint32_t callback_id = 0;  // the page's callback to run
};

class ListenerRegistry {
 public:
  // Registers a callback for `event`; returns the new listener id (never 0).
  std::uint64_t listen(std::string event, std::uint32_t callback_id);
  // Removes listener `id` of `event`; unknown ids are ignored.
  void unlisten(std::string_view event, std::uint64_t id);
  // The listeners of `event` in registration order.
  std::vector<Listener> listeners(std::string_view event) const;
  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string event;
    Listener listener;
  };
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
};

}  // namespace shell
