// Feeds arbitrary bytes to the live feed's message reader. Besides memory
// errors and stack exhaustion it checks that a message is read the same from
// the server's text and from that text written back compactly, and that a
// new request never carries the id 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "json/writer.h"
#include "ws/message.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = ws::read_feed_message(text);
  if (!message) return 0;
  if (const auto* m = std::get_if<ws::NewRequestMessage>(&*message); m != nullptr && m->id == 0) {
    fuzz::fail("new request with id 0");
  }
  const auto value = json::read<nlohmann::json>(text);
  if (!value.ok()) fuzz::fail("a message the JSON reader refuses");
  if (ws::read_feed_message(json::dump(value.value())) != message) fuzz::fail("message changes when written back");
  return 0;
}
