// The argument object of a command call, taken apart without re-encoding:
// each top-level key maps to the exact text of its value, so a record under
// a key is read from the bytes the page sent (a repeated key inside a record
// stays visible to the record reader).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace commands {

// Top-level members of `args_json`. Text that is not one valid JSON object
// yields no members (every key then counts as missing). A key given twice at
// the top level keeps its last value.
std::map<std::string, std::string, std::less<>> split_arguments(std::string_view args_json);

}  // namespace commands
