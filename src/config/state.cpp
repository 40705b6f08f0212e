/*
 * Names each WsStatusKind in lowercase; Disconnected, and any value outside the enum, reach the
 * final return.
 */
#include "config/state.h"

namespace config {

std::string_view to_string(WsStatusKind kind) {
  switch (kind) {
    case WsStatusKind::Connecting:
      return "connecting";
    case WsStatusKind::Connected:
      return "connected";
    case WsStatusKind::Disconnected:
      break;
  }
  return "disconnected";
}

}  // namespace config
