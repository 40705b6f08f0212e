// Building command replies: compact JSON, absent values and "no result" as null.
#pragma once

#include <string>

#include "commands/dispatcher.h"

namespace commands {

// A body without a result.
inline Reply null_reply() { return std::string("null"); }
inline Reply bool_reply(bool b) { return std::string(b ? "true" : "false"); }
// Any record with a compact `to_json()` writer.
template <class T>
Reply to_reply(const T& v) requires requires {
  { v.to_json() } -> std::convertible_to<std::string>;
}
{ return std::string(v.to_json()); }

}  // namespace commands
