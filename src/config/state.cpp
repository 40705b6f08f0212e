#include "config/state.h"

#include "json/writer.h"

namespace config {

std::string AuthState::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("logged_in").boolean(logged_in);
  w.key("email").opt(email);
  w.key("user_type").opt(user_type);
  w.key("user_id").opt(user_id);
  w.key("display_name").opt(display_name);
  w.key("is_national").opt(is_national);
  w.key("parent_provider_id").opt(parent_provider_id);
  w.key("allow_employees").opt(allow_employees);
  w.end_object();
  return w.take();
}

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

std::string WsStatus::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("status").string(to_string(status));
  w.key("retry_in_s").opt(retry_in_s);
  w.end_object();
  return w.take();
}

}  // namespace config
