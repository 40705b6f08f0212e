// The command dispatcher: the native end of the page's command calls.
//
// The shell hands every call whose name does not begin "plugin:" to
// Dispatcher::dispatch(name, args_json, respond):
//   * false: the name is not a command with a body; nothing was started and
//     `respond` will never be called. The shell rejects the call itself with
//     "Command {name} not found".
//   * true: one detached task was started on the runtime; dispatch returned
//     at once without reading the arguments. The task calls `respond` exactly
//     once, from a worker thread (the shell posts it to its own thread):
//       respond(true,  json) -> the call resolves with the JSON value `json`
//       respond(false, json) -> the call rejects with the JSON value `json`,
//                               always a JSON string: the user text of a
//                               failing body (AppError::to_json) or the
//                               bridge's own rejection text (bad arguments,
//                               state not registered).
//
// Bodies are registered by the module that owns them, against a name of the
// fixed table (commands/table.h); a table name without a body answers like an
// unknown name. In the task the parameters are taken in table order (injected
// handles first); the first that cannot be taken rejects the call with
//   invalid args `{key}` for command `{name}`: {reader's description}
//   (for a missing key the description is "command {name} missing required key {key}")
// and the body does not run.
//
//   d.add("request_get", [](commands::Call c) -> commands::Task {
//     auto r = co_await api::ApiClient(c.state()).service_request(c.u64("id"));
//     if (!r) co_return r.take_error();
//     co_return to_reply(*r);
//   });
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "commands/table.h"
#include "config/state.h"
#include "config/ws_controller.h"
#include "error/result.h"
#include "json/reader.h"
#include "ports/app_handle.h"
#include "runtime/runtime.h"

namespace commands {

// A body's outcome: the compact JSON text of its result, or an AppError.
using Reply = Result<std::string>;
using Task = boost::asio::awaitable<Reply>;

// One decoded argument; monostate when an optional one is absent.
using ArgValue = std::variant<std::monostate, std::string, bool, std::uint64_t, double, std::int32_t, std::any>;

// What a body receives: the injected handles and the decoded arguments.
// Cheap to copy; a body may keep it for as long as it runs.
class Call {
 public:
  std::string_view name() const { return entry_->name; }

  // Injected handles: state and ws are present whenever the table gives them
  // to the command; the application handle is always present.
  const config::SharedState& state() const { return state_; }
  const config::SharedWs& ws() const { return ws_; }
  const app::AppHandle& app() const { return *app_; }

  // Arguments by key, with the table's types. Asking for a key or a type the
  // table does not give the command is a programming error (std::logic_error).
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  std::optional<std::string> opt_text(std::string_view key) const { return get_opt<std::string>(key); }
  bool boolean(std::string_view key) const { return get<bool>(key); }
  std::optional<bool> opt_boolean(std::string_view key) const { return get_opt<bool>(key); }
  std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
  std::optional<std::uint64_t> opt_u64(std::string_view key) const { return get_opt<std::uint64_t>(key); }
  double number(std::string_view key) const { return get<double>(key); }
  std::optional<double> opt_number(std::string_view key) const { return get_opt<double>(key); }
  std::int32_t i32(std::string_view key) const { return get<std::int32_t>(key); }
  template <class R>
  const R& record(std::string_view key) const {
    const R* r = std::any_cast<R>(&get<std::any>(key));
    if (!r) throw std::logic_error("record type mismatch");
    return *r;
  }

 private:
  friend class Dispatcher;

  const ArgValue& slot(std::string_view key) const;
  template <class T>
  const T& get(std::string_view key) const {
    const T* v = std::get_if<T>(&slot(key));
    if (!v) throw std::logic_error("argument type mismatch");
    return *v;
  }
  template <class T>
  std::optional<T> get_opt(std::string_view key) const {
    const ArgValue& v = slot(key);
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    const T* p = std::get_if<T>(&v);
    if (!p) throw std::logic_error("argument type mismatch");
    return *p;
  }

  const CommandSpec* entry_ = nullptr;
  config::SharedState state_;
  config::SharedWs ws_;
  std::shared_ptr<const app::AppHandle> app_;
  std::vector<ArgValue> args_;  // in the order of entry_->args()
};

using Body = std::function<Task(Call)>;

// Reads the text of a record argument (positions off). The value goes into
// the std::any as the record type.
using RecordReader = std::function<json::Expected<std::any>(std::string_view text)>;

// A RecordReader for a type R read by json::read<R> (read_value found by ADL).
template <class R>
RecordReader record_reader() {
  return [](std::string_view text) -> json::Expected<std::any> {
    auto r = json::read<R>(text, json::Options{.positions = false});
    if (!r.ok()) return r.error();
    return std::any(std::move(r).value());
  };
}

// `Respond(ok, json)`: see the top of this file.
using Respond = std::function<void(bool ok, std::string json)>;

class Dispatcher {
 public:
  // `app` is the application handle given to bodies that ask for it; its
  // services must outlive every task.
  Dispatcher(app::Runtime& runtime, app::AppHandle app);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Registers the body of a table command. Fails when the name is not in the
  // table, already has a body, or takes a record with no reader registered.
  Status add(std::string_view name, Body body);
  bool has_body(std::string_view name) const;
  // Registers the reader of a record argument type by its table name
  // ("OfferForm", ...). "PublicSettings" is known from the start.
  void add_record_reader(std::string_view record, RecordReader reader);

  // The shared state handed to bodies; until registered, a command that
  // takes it is rejected with the "state not managed" text.
  void manage(config::SharedState state);
  void manage(config::SharedWs ws);

  // The shell's entry point; see the top of this file. Never waits.
  bool dispatch(std::string_view name, std::string args_json, Respond respond);

 private:
  struct Snapshot;
  static boost::asio::awaitable<void> run(std::shared_ptr<const Snapshot> snap, std::string args_json,
                                          Respond respond);

  app::Runtime& runtime_;
  std::shared_ptr<const app::AppHandle> app_;
  mutable std::shared_mutex mutex_;
  std::array<Body, kCommandCount> bodies_;
  std::vector<std::pair<std::string, RecordReader>> record_readers_;
  config::SharedState state_;
  config::SharedWs ws_;
};

// Text of the bridge's rejections (exposed for tests and the shell).
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string not_managed_text(std::string_view field, std::string_view command);
// What the shell answers when dispatch() returns false.
std::string not_found_text(std::string_view command);

}  // namespace commands
