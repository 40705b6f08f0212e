/*
 * Holds a table of body starters, indexed by command_index, which add_start fills and dispatch
 * reads. It also runs the detached task that checks the injected handles, takes the arguments and
 * turns the body's outcome into a respond call. One shared_mutex guards the starters and the
 * managed state and socket: add_start and manage take it exclusively, while dispatch and has_body
 * share it. dispatch copies what the task needs into a Snapshot under the lock, so a later manage
 * call does not change a call already started.
 */
#include "commands/dispatcher.h"

#include <exception>
#include <mutex>

#include "json/text.h"
#include "runtime/log.h"

namespace commands {

std::string not_managed_text(std::string_view field, std::string_view command) {
  std::string s = "state not managed for field `";
  s += field;
  s += "` on command `";
  s += command;
  s += "`. You must call `.manage()` before using this command";
  return s;
}

std::string not_found_text(std::string_view command) {
  std::string s = "Command ";
  s += command;
  s += " not found";
  return s;
}

// Everything a call's task needs, taken under the lock at dispatch time.
struct Dispatcher::Snapshot {
  const CommandSpec* entry = nullptr;
  Start start;
  config::SharedState state;
  config::SharedWs ws;
  std::shared_ptr<const app::AppHandle> app;
};

Dispatcher::Dispatcher(app::Runtime& runtime, app::AppHandle app)
    : runtime_(runtime), app_(std::make_shared<const app::AppHandle>(app)) {}

Status Dispatcher::add_start(std::string_view name, Start start) {
  const CommandSpec* entry = find_command(name);
  if (!entry) return AppError::msg("not a command of the table: " + std::string(name));
  std::unique_lock lock(mutex_);
  // Each table command has one fixed slot found through its entry; an empty std::function means it
  // has no body.
  Start& slot = starts_[command_index(*entry)];
  if (slot) return AppError::msg("command already has a body: " + std::string(name));
  slot = std::move(start);
  return error::ok_status();
}

bool Dispatcher::has_body(std::string_view name) const {
  const CommandSpec* entry = find_command(name);
  if (!entry) return false;
  std::shared_lock lock(mutex_);
  return static_cast<bool>(starts_[command_index(*entry)]);
}

void Dispatcher::manage(config::SharedState state) {
  std::unique_lock lock(mutex_);
  state_ = std::move(state);
}

void Dispatcher::manage(config::SharedWs ws) {
  std::unique_lock lock(mutex_);
  ws_ = std::move(ws);
}

bool Dispatcher::dispatch(std::string_view name, std::string args_json, Respond respond) {
  const CommandSpec* entry = find_command(name);
  if (!entry) return false;
  // The snapshot is built on the heap and shared with the task, because the task outlives this
  // call.
  auto snap = std::make_shared<Snapshot>();
  {
    std::shared_lock lock(mutex_);
    const Start& start = starts_[command_index(*entry)];
    if (!start) return false;
    snap->entry = entry;
    snap->start = start;
    snap->state = state_;
    snap->ws = ws_;
  }
  // app_ is set only in the constructor, so it is read outside the lock.
  snap->app = app_;
  runtime_.spawn(run(std::move(snap), std::move(args_json), std::move(respond)));
  return true;
}

Task<void> Dispatcher::run(std::shared_ptr<const Snapshot> snap, std::string args_json, Respond respond) {
  const CommandSpec& entry = *snap->entry;
  auto reject = [&](const std::string& text) { respond(false, json::quoted(text)); };

  Call call;
  call.name_ = entry.name;
  // The application handle is never absent; every body may reach the
  // desktop services through it ("open_external" uses the URL opener).
  call.app_ = snap->app;
  for (Inject inj : entry.injected()) {
    switch (inj) {
      case Inject::App:
        break;
      case Inject::State:
        if (!snap->state) {
          reject(not_managed_text("state", entry.name));
          co_return;
        }
        call.state_ = snap->state;
        break;
      case Inject::Ws:
        // A socket counts as managed only when its controller is set.
        if (!snap->ws.controller) {
          reject(not_managed_text("ws", entry.name));
          co_return;
        }
        call.ws_ = snap->ws;
        break;
    }
  }

  std::optional<Reply> reply;
  try {
    // Arguments are read inside start; a Rejected result answers with the bridge's text and the
    // body never runs.
    detail::Started started = snap->start(std::move(call), args_json);
    if (auto* rejected = std::get_if<detail::Rejected>(&started)) {
      reject(rejected->text);
      co_return;
    }
    Task<Reply> body = std::move(std::get<Task<Reply>>(started));
    reply.emplace(co_await std::move(body));
  } catch (const std::exception& e) {
    diag::debug(std::string("command body failed: ") + e.what());
  } catch (...) {
    diag::debug("command body failed");
  }
  // An exception from starting or awaiting the body leaves reply empty and is answered with a
  // generic internal error; its message goes only to the debug log.
  if (!reply) {
    respond(false, AppError::msg("internal error").to_json());
  } else if (reply->ok()) {
    respond(true, std::move(reply->value()));
  } else {
    respond(false, reply->error().to_json());
  }
}

}  // namespace commands
