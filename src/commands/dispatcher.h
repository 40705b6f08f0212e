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
// unknown name. A body takes the injected handles (`Call`) and, when the
// command has JSON arguments, its argument struct by value (commands/args.h):
//
//   struct RequestGetArgs {
//     std::uint64_t id = 0;
//     static constexpr auto schema() {
//       return json::record<RequestGetArgs>("RequestGetArgs", 0, json::required("id", &RequestGetArgs::id));
//     }
//   };
//   Task<Reply> request_get(Call c, RequestGetArgs a);
//   Task<Reply> provider_profile(Call c);
//   Status st = d.add("request_get", request_get);  // the struct is deduced
//
// In the task the injected handles are checked first, in table order, then
// the arguments in declaration order; the first that cannot be taken rejects
// the call with
//   invalid args `{key}` for command `{name}`: {reader's description}
//   (for a missing key the description is "command {name} missing required key {key}")
// and the body does not run.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "commands/args.h"
#include "commands/table.h"
#include "config/state.h"
#include "config/ws_controller.h"
#include "error/result.h"
#include "ports/app_handle.h"
#include "runtime/runtime.h"

namespace commands {

using app::Task;

// A body's outcome: the compact JSON text of its result, or an AppError.
using Reply = Result<std::string>;

// The handles the table gives a command. Cheap to copy; a body may keep it
// for as long as it runs.
class Call {
 public:
  std::string_view name() const { return name_; }

  // state and ws are present whenever the table gives them to the command;
  // the application handle is always present.
  const config::SharedState& state() const { return state_; }
  const config::SharedWs& ws() const { return ws_; }
  const app::AppHandle& app() const { return *app_; }

 private:
  friend class Dispatcher;

  std::string_view name_;  // the table's own text
  config::SharedState state_;
  config::SharedWs ws_;
  std::shared_ptr<const app::AppHandle> app_;
};

// `respond(ok, json)`: see the top of this file.
using app::Respond;

namespace detail {

// What a registered body's signature says about its arguments.
template <class Fn>
struct BodySignature {
  static_assert(sizeof(Fn) == 0, "a body is Task<Reply>(Call) or Task<Reply>(Call, Args)");
};
template <class R>
struct BodySignature<std::function<R(Call)>> {
  using Args = void;
  static_assert(std::is_same_v<R, Task<Reply>>, "a body returns Task<Reply>");
};
template <class R, class A>
struct BodySignature<std::function<R(Call, A)>> {
  using Args = A;
  static_assert(std::is_same_v<R, Task<Reply>>, "a body returns Task<Reply>");
  // The body runs after the caller's copy is gone.
  static_assert(!std::is_reference_v<A>, "a body takes its argument struct by value");
  static_assert(ArgumentStruct<A>, "the argument struct declares `static constexpr auto schema()`");
};

template <class F>
using ArgsOf = typename BodySignature<decltype(std::function{std::declval<F>()})>::Args;

// An argument that could not be taken: the bridge's rejection text.
struct Rejected {
  std::string text;
};
using Started = std::variant<Rejected, Task<Reply>>;

}  // namespace detail

class Dispatcher {
 public:
  // `app` is the application handle given to bodies; its services must
  // outlive every task.
  Dispatcher(app::Runtime& runtime, app::AppHandle app);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Registers the body of a table command; see the top of this file. Fails
  // when the name is not in the table or already has a body.
  template <class F>
  Status add(std::string_view name, F body) {
    using Args = detail::ArgsOf<F>;
    if constexpr (std::is_void_v<Args>) {
      return add_start(
          name, [body = std::move(body)](Call c, std::string_view) -> detail::Started { return body(std::move(c)); });
    } else {
      return add_start(name, [body = std::move(body)](Call c, std::string_view args_json) -> detail::Started {
        Args args{};
        if (auto rejected = take_arguments(c.name(), split_arguments(args_json), args)) {
          return detail::Rejected{std::move(*rejected)};
        }
        return body(std::move(c), std::move(args));
      });
    }
  }
  bool has_body(std::string_view name) const;

  // The shared state handed to bodies; until registered, a command that
  // takes it is rejected with the "state not managed" text.
  void manage(config::SharedState state);
  void manage(config::SharedWs ws);

  // The shell's entry point; see the top of this file. Never waits.
  bool dispatch(std::string_view name, std::string args_json, Respond respond);

 private:
  // Takes the arguments and creates the body's task (not yet started), or
  // gives the rejection text.
  using Start = std::function<detail::Started(Call, std::string_view args_json)>;
  struct Snapshot;

  Status add_start(std::string_view name, Start start);
  static Task<void> run(std::shared_ptr<const Snapshot> snap, std::string args_json, Respond respond);

  app::Runtime& runtime_;
  std::shared_ptr<const app::AppHandle> app_;
  mutable std::shared_mutex mutex_;
  std::array<Start, kCommandCount> starts_;
  config::SharedState state_;
  config::SharedWs ws_;
};

// Text of the bridge's rejections (exposed for tests and the shell).
std::string not_managed_text(std::string_view field, std::string_view command);
// What the shell answers when dispatch() returns false.
std::string not_found_text(std::string_view command);

}  // namespace commands
