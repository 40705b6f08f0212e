/*
 * Keeps registered listeners in one vector of event and listener pairs. Ids come from a counter
 * that starts at 1, removal must match both event and id, and lookup returns copies in
 * registration order.
 */
#include "shell/listeners.h"

#include <algorithm>

namespace shell {

std::uint64_t ListenerRegistry::listen(std::string event, std::uint32_t callback_id) {
  const std::uint64_t id = next_id_++;
  entries_.push_back(Entry{std::move(event), Listener{id, callback_id}});
  return id;
}

void ListenerRegistry::unlisten(std::string_view event, std::uint64_t id) {
  // Passing the wrong event name leaves the listener in place.
  std::erase_if(entries_, [&](const Entry& e) { return e.listener.id == id && e.event == event; });
}

std::vector<Listener> ListenerRegistry::listeners(std::string_view event) const {
  std::vector<Listener> out;
  for (const Entry& e : entries_) {
    if (e.event == event) out.push_back(e.listener);
  }
  return out;
}

void ListenerRegistry::clear() { entries_.clear(); }

}  // namespace shell
