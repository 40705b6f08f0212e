#include "commands/dispatcher.h"

#include <exception>
#include <mutex>
#include <stdexcept>

#include "commands/args.h"
#include "config/settings_reader.h"
#include "json/text.h"
#include "runtime/log.h"

namespace commands {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command;
  s += "`: ";
  s += description;
  return s;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s += command;
  s += " missing required key ";
  s += key;
  return s;
}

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

const ArgValue& Call::slot(std::string_view key) const {
  const auto args = entry_->args();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].key == key) return args_[i];
  }
  throw std::logic_error("command has no such argument");
}

// Everything a call's task needs, taken under the lock at dispatch time.
struct Dispatcher::Snapshot {
  const CommandSpec* entry = nullptr;
  Body body;
  std::vector<RecordReader> readers;  // one per argument (empty for non-records)
  config::SharedState state;
  config::SharedWs ws;
  std::shared_ptr<const app::AppHandle> app;
};

Dispatcher::Dispatcher(app::Runtime& runtime, app::AppHandle app)
    : runtime_(runtime), app_(std::make_shared<const app::AppHandle>(app)) {
  add_record_reader("PublicSettings", [](std::string_view text) -> json::Expected<std::any> {
    auto r = config::read_public_settings(text, json::Options{.positions = false});
    if (!r.ok()) return r.error();
    return std::any(std::move(r).value());
  });
}

Status Dispatcher::add(std::string_view name, Body body) {
  const CommandSpec* entry = find_command(name);
  if (!entry) return AppError::msg("not a command of the table: " + std::string(name));
  std::unique_lock lock(mutex_);
  for (const ArgSpec& a : entry->args()) {
    if (a.type != ArgType::Record) continue;
    bool found = false;
    for (const auto& [n, r] : record_readers_) found = found || n == a.record;
    if (!found) return AppError::msg("no reader for record " + std::string(a.record));
  }
  Body& slot = bodies_[command_index(*entry)];
  if (slot) return AppError::msg("command already has a body: " + std::string(name));
  slot = std::move(body);
  return error::ok_status();
}

bool Dispatcher::has_body(std::string_view name) const {
  const CommandSpec* entry = find_command(name);
  if (!entry) return false;
  std::shared_lock lock(mutex_);
  return static_cast<bool>(bodies_[command_index(*entry)]);
}

void Dispatcher::add_record_reader(std::string_view record, RecordReader reader) {
  std::unique_lock lock(mutex_);
  for (auto& [n, r] : record_readers_) {
    if (n == record) {
      r = std::move(reader);
      return;
    }
  }
  record_readers_.emplace_back(std::string(record), std::move(reader));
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
  auto snap = std::make_shared<Snapshot>();
  {
    std::shared_lock lock(mutex_);
    const Body& body = bodies_[command_index(*entry)];
    if (!body) return false;
    snap->entry = entry;
    snap->body = body;
    for (const ArgSpec& a : entry->args()) {
      RecordReader reader;
      if (a.type == ArgType::Record) {
        for (const auto& [n, r] : record_readers_) {
          if (n == a.record) reader = r;
        }
      }
      snap->readers.push_back(std::move(reader));
    }
    snap->state = state_;
    snap->ws = ws_;
  }
  snap->app = app_;
  runtime_.spawn(run(std::move(snap), std::move(args_json), std::move(respond)));
  return true;
}

namespace {

// Reads one present, non-null argument value of the table's type.
json::Expected<ArgValue> decode(const ArgSpec& a, const RecordReader& reader, std::string_view text) {
  const json::Options bare{.positions = false};
  auto lift = [](auto r) -> json::Expected<ArgValue> {
    if (!r.ok()) return r.error();
    return ArgValue(std::move(r).value());
  };
  switch (a.type) {
    case ArgType::Text:
      return lift(json::read<std::string>(text, bare));
    case ArgType::Bool:
      return lift(json::read<bool>(text, bare));
    case ArgType::Unsigned:
      return lift(json::read<std::uint64_t>(text, bare));
    case ArgType::Number:
      return lift(json::read<double>(text, bare));
    case ArgType::Int32:
      return lift(json::read<std::int32_t>(text, bare));
    case ArgType::Record:
      return lift(reader(text));
  }
  return json::Error{"unknown argument type"};
}

}  // namespace

boost::asio::awaitable<void> Dispatcher::run(std::shared_ptr<const Snapshot> snap, std::string args_json,
                                             Respond respond) {
  const CommandSpec& entry = *snap->entry;
  auto reject = [&](const std::string& text) { respond(false, json::quoted(text)); };

  Call call;
  call.entry_ = &entry;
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
        if (!snap->ws.controller) {
          reject(not_managed_text("ws", entry.name));
          co_return;
        }
        call.ws_ = snap->ws;
        break;
    }
  }

  const auto args = entry.args();
  if (!args.empty()) {
    const auto members = split_arguments(args_json);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const ArgSpec& a = args[i];
      const auto it = members.find(a.key);
      const bool missing = it == members.end();
      if (missing || (!a.required && it->second == "null")) {
        if (a.required) {
          reject(invalid_args_text(a.key, entry.name, missing_key_text(entry.name, a.key)));
          co_return;
        }
        call.args_.emplace_back(std::monostate{});
        continue;
      }
      auto v = decode(a, snap->readers[i], it->second);
      if (!v.ok()) {
        reject(invalid_args_text(a.key, entry.name, v.error().describe()));
        co_return;
      }
      call.args_.push_back(std::move(v).value());
    }
  }

  std::optional<Reply> reply;
  try {
    reply.emplace(co_await snap->body(std::move(call)));
  } catch (const std::exception& e) {
    diag::debug(std::string("command body failed: ") + e.what());
  } catch (...) {
    diag::debug("command body failed");
  }
  if (!reply) {
    respond(false, AppError::msg("internal error").to_json());
  } else if (reply->ok()) {
    respond(true, std::move(reply->value()));
  } else {
    respond(false, reply->error().to_json());
  }
}

}  // namespace commands
