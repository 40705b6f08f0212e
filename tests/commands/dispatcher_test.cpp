/*
 * Tests for commands::Dispatcher, driven without a real desktop through fakes::Desktop and
 * fakes::call, which hands back the ok flag and JSON text of an answer. The fixture registers
 * bodies under names from commands::command_table() with d.add, then hands over the shared state
 * and the live feed switch with d.manage before it dispatches. Most bodies echo their decoded
 * arguments as JSON, so a case can compare the decoded values or the bridge's rejection text as a
 * string. Other tests cover unregistered handles, the language of failure texts, thrown bodies,
 * registration rules and calls running at the same time on the runtime's workers.
 */
#include "commands/dispatcher.h"

#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "commands/reply.h"
#include "fakes.h"
#include "i18n/lang.h"
#include "json/text.h"
#include "json/writer.h"
#include "support/cases.h"

namespace {

using commands::Call;
using commands::Reply;
using commands::Task;
using fakes::Answer;

// A failure answer carries its text as a JSON string literal, so reject quotes it with
// json::quoted, while resolve takes the result JSON as written.
Answer reject(const std::string& text) { return Answer{false, json::quoted(text)}; }
Answer resolve(const std::string& json) { return Answer{true, json}; }

// Argument structs of the commands the bodies below stand in for.
struct IdArgs {
  std::uint64_t id = 0;
  // Reading fails when "id" is absent; a field with a check, like "url" below, also passes its
  // value through that check.
  static constexpr auto schema() { return json::record<IdArgs>("IdArgs", 0, json::required("id", &IdArgs::id)); }
};
struct AssignArgs {
  std::uint64_t request_id = 0;
  std::optional<std::uint64_t> assigned_user_id;
  static constexpr auto schema() {
    return json::record<AssignArgs>("AssignArgs",
                                    0,
                                    json::required("requestId", &AssignArgs::request_id),
                                    json::field("assignedUserId", &AssignArgs::assigned_user_id));
  }
};
struct StatusArgs {
  std::optional<std::string> status;
  static constexpr auto schema() {
    return json::record<StatusArgs>("StatusArgs", 0, json::field("status", &StatusArgs::status));
  }
};
struct PrefsArgs {
  std::optional<bool> accept_cash;
  std::optional<bool> accept_online;
  std::optional<bool> accept_klarna;
  static constexpr auto schema() {
    return json::record<PrefsArgs>("PrefsArgs",
                                   0,
                                   json::field("acceptCash", &PrefsArgs::accept_cash),
                                   json::field("acceptOnline", &PrefsArgs::accept_online),
                                   json::field("acceptKlarna", &PrefsArgs::accept_klarna));
  }
};
struct ContactArgs {
  std::uint64_t id = 0;
  std::string name;
  std::string email;
  static constexpr auto schema() {
    return json::record<ContactArgs>("ContactArgs",
                                     0,
                                     json::required("id", &ContactArgs::id),
                                     json::required("name", &ContactArgs::name),
                                     json::required("email", &ContactArgs::email));
  }
};
// A field check: it returns the reason text, which ends the rejection ("invalid value for `url`:
// blank"), or nullopt to accept. An empty url has no non-space character either, so it is also
// refused.
std::optional<std::string> not_blank(std::string& url) {
  if (url.find_first_not_of(' ') == std::string::npos) return std::string("blank");
  return std::nullopt;
}
struct UrlArgs {
  std::string url;
  static constexpr auto schema() {
    return json::record<UrlArgs>("UrlArgs", 0, json::required("url", &UrlArgs::url, &not_blank));
  }
};

// A record argument, read through its own read_value.
struct Form {
  std::uint64_t n = 0;
  std::optional<std::string> note;
};
constexpr auto kForm = json::record<Form>("Form", 1, json::required("n", &Form::n), json::field("note", &Form::note));
// The dispatcher reads a Form through this overload; per the offer_create cases it takes the
// object or array form, and its faults ("missing field `n`", "expected struct Form") come from
// kForm rather than from the argument struct.
bool read_value(json::Reader& r, Form& v) { return kForm.read(r, v); }
struct FormArgs {
  Form form;
  static constexpr auto schema() {
    return json::record<FormArgs>("FormArgs", 0, json::required("form", &FormArgs::form));
  }
};

// Bodies that echo what they were given, so a test sees the decoded arguments.
Task<Reply> echo_request_get(Call, IdArgs a) {
  co_return json::Writer().begin_object().key("id").u64(a.id).end_object().take();
}
// Writer::opt writes null for an empty optional, so a missing and a null assignedUserId echo the
// same way.
Task<Reply> echo_assign(Call, AssignArgs a) {
  co_return json::Writer()
      .begin_object()
      .key("requestId")
      .u64(a.request_id)
      .key("assignedUserId")
      .opt(a.assigned_user_id)
      .end_object()
      .take();
}
Task<Reply> echo_slots(Call, StatusArgs a) { co_return json::Writer().opt(a.status).take(); }
Task<Reply> echo_prefs(Call, PrefsArgs a) {
  co_return json::Writer()
      .begin_array()
      .opt(a.accept_cash)
      .opt(a.accept_online)
      .opt(a.accept_klarna)
      .end_array()
      .take();
}
Task<Reply> echo_update_contact(Call, ContactArgs a) {
  co_return json::Writer().begin_array().u64(a.id).string(a.name).string(a.email).end_array().take();
}
// Needs the shared state handle; without d.manage(state) the call is rejected before this body
// runs.
Task<Reply> online_get(Call c) { co_return commands::bool_reply(c.state()->online.get()); }
// Sends false on the managed live feed switch, which the fixture's rx then sees as changed.
Task<Reply> logout(Call c) {
  (void)c.ws().send(false);
  co_return commands::null_reply();
}
// An AppError result is turned by the dispatcher into the user text of the current language.
Task<Reply> unauthorized(Call) { co_return AppError::unauthorized(); }
// The co_return makes this a coroutine, so the exception is thrown while the task runs instead of
// when the body is first called.
Task<Reply> throws(Call) {
  throw std::runtime_error("body failed");
  co_return commands::null_reply();
}

// Members are built in declaration order, so desktop and rt must be declared before d, which takes
// both; state and ws are made here but only handed to d by manage_all, so a test can check calls
// made without them.
class Dispatcher : public ::testing::Test {
 protected:
  Dispatcher() : rt(2), d(rt, desktop.handle()) {
    state = std::make_shared<config::AppState>("/nonexistent", nullptr);
    // The switch goes to ws and its receiver replaces rx, so a test can watch what a body sends.
    std::tie(ws, rx) = config::make_live_feed_switch();
    // Each name must be in the command table and not taken yet, or add fails (see
    // RegistrationRules).
    EXPECT_TRUE(d.add("request_get", echo_request_get).ok());
    EXPECT_TRUE(d.add("assign_driver", echo_assign).ok());
    EXPECT_TRUE(d.add("route_slots_mine", echo_slots).ok());
    EXPECT_TRUE(d.add("payment_preferences_set", echo_prefs).ok());
    EXPECT_TRUE(d.add("update_driver_contact", echo_update_contact).ok());
    EXPECT_TRUE(d.add("online_get", online_get).ok());
    EXPECT_TRUE(d.add("auth_logout", logout).ok());
    EXPECT_TRUE(d.add("auth_state", unauthorized).ok());
    EXPECT_TRUE(d.add("ws_status", throws).ok());
    EXPECT_TRUE(d.add("open_external", [](Call, UrlArgs a) -> Task<Reply> { co_return json::quoted(a.url); }).ok());
  }
  // The language is global, so a test that switches to English would otherwise leave it set for
  // later tests; Polish is the language the failure test expects first.
  void TearDown() override { i18n::set_lang(i18n::Lang::Pl); }

  void manage_all() {
    d.manage(state);
    d.manage(ws);
  }
  std::optional<Answer> call(std::string_view name, std::string args) { return fakes::call(d, name, std::move(args)); }

  fakes::Desktop desktop;
  app::Runtime rt;
  commands::Dispatcher d;
  config::SharedState state;
  config::SharedWs ws;
  // Replaced in the constructor by the receiver of the feed switch.
  app::WatchReceiver<bool> rx{app::watch_channel(false).second};
};

// The table fixes the whole set of command names and their order; a body can only be added under
// one of these 38.
TEST(CommandTable, HoldsTheThirtyEightNamesInOrder) {
  const std::vector<std::string_view> expected = {"auth_state",
                                                  "auth_login_password",
                                                  "auth_login_google",
                                                  "auth_forgot_password",
                                                  "auth_logout",
                                                  "settings_get",
                                                  "settings_set",
                                                  "settings_sync_from_api",
                                                  "places_search",
                                                  "provider_addresses",
                                                  "use_provider_address",
                                                  "requests_list",
                                                  "request_get",
                                                  "orders_history",
                                                  "provider_profile",
                                                  "offer_create",
                                                  "cluster_get",
                                                  "cluster_offer_create",
                                                  "route_slots_mine",
                                                  "route_slot_create",
                                                  "route_slot_cancel",
                                                  "route_slot_mark_full",
                                                  "list_employees",
                                                  "assign_driver",
                                                  "send_fulfillment_link",
                                                  "revoke_fulfillment_link",
                                                  "list_driver_contacts",
                                                  "create_driver_contact",
                                                  "update_driver_contact",
                                                  "delete_driver_contact",
                                                  "online_get",
                                                  "online_set",
                                                  "online_sync",
                                                  "payment_preferences_get",
                                                  "payment_preferences_set",
                                                  "ws_status",
                                                  "open_external",
                                                  "export_orders_csv"};
  std::vector<std::string_view> names;
  for (const auto& c : commands::command_table()) names.push_back(c.name);
  EXPECT_EQ(names, expected);
}

// dispatch matches names exactly, case and spaces included; for an unknown name, or a table name
// with no body, it returns false and never calls back.
TEST_F(Dispatcher, NamesOutsideTheTableOrWithoutABodyAreNotHandled) {
  manage_all();
  for (std::string_view name : {"Auth_state",
                                "auth_state ",
                                " auth_state",
                                "",
                                "plugin:event|listen",
                                "settings_get" /* in the table, no body registered */}) {
    SCOPED_TRACE(name);
    bool answered = false;
    EXPECT_FALSE(d.dispatch(name, "{}", [&](bool, std::string) { answered = true; }));
    EXPECT_FALSE(answered);
  }
  // The name goes into the text unchanged, so its trailing space gives two spaces before "not
  // found".
  EXPECT_EQ(commands::not_found_text("auth_state "), "Command auth_state  not found");
}

struct ArgCase {
  const char* name;
  const char* command;
  std::string args;
  Answer answer;
};

class DispatcherArgs : public Dispatcher, public ::testing::WithParamInterface<ArgCase> {};

// Each case gives the args text and the exact answer: either the body's echo or the rejection
// text.
TEST_P(DispatcherArgs, DecodesOrRejectsWithTheBridgeText) {
  manage_all();
  const auto& c = GetParam();
  EXPECT_EQ(call(c.command, c.args), c.answer);
}

// Rejections read "invalid args `<key>` for command `<name>`: <reason>". A missing key, a
// non-object and text that is not JSON all read as the required key missing. Unknown keys are
// ignored and a repeated key keeps its last value. When several fields are bad, the first in
// schema order is named, not the first in the JSON. A command with no arguments ignores the args
// text, even if it is not JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherArgs,
    ::testing::Values(
        ArgCase{
            "missing_key",
            "open_external",
            "{}",
            reject("invalid args `url` for command `open_external`: command open_external missing required key url")},
        ArgCase{"field_check_refuses",
                "open_external",
                "{\"url\":\"  \"}",
                reject("invalid args `url` for command `open_external`: invalid value for `url`: blank")},
        ArgCase{"negative",
                "request_get",
                "{\"id\":-1}",
                reject("invalid args `id` for command `request_get`: invalid value: integer `-1`, expected u64")},
        ArgCase{
            "fraction",
            "request_get",
            "{\"id\":1.5}",
            reject("invalid args `id` for command `request_get`: invalid type: floating point `1.5`, expected u64")},
        ArgCase{"string",
                "request_get",
                "{\"id\":\"7\"}",
                reject("invalid args `id` for command `request_get`: invalid type: string \"7\", expected u64")},
        ArgCase{"largest", "request_get", "{\"id\":18446744073709551615}", resolve("{\"id\":18446744073709551615}")},
        ArgCase{"unknown_key_ignored", "request_get", "{\"id\":7,\"other\":{\"x\":[1,2]}}", resolve("{\"id\":7}")},
        ArgCase{"required_null",
                "request_get",
                "{\"id\":null}",
                reject("invalid args `id` for command `request_get`: invalid type: null, expected u64")},
        ArgCase{"optional_missing",
                "assign_driver",
                "{\"requestId\":5}",
                resolve("{\"requestId\":5,\"assignedUserId\":null}")},
        ArgCase{"optional_null",
                "assign_driver",
                "{\"requestId\":5,\"assignedUserId\":null}",
                resolve("{\"requestId\":5,\"assignedUserId\":null}")},
        ArgCase{"optional_given",
                "assign_driver",
                "{\"assignedUserId\":3,\"requestId\":5}",
                resolve("{\"requestId\":5,\"assignedUserId\":3}")},
        ArgCase{"optional_bad",
                "assign_driver",
                "{\"requestId\":5,\"assignedUserId\":-3}",
                reject("invalid args `assignedUserId` for command `assign_driver`: invalid value: integer `-3`, "
                       "expected u64")},
        ArgCase{"status_absent", "route_slots_mine", "{}", resolve("null")},
        ArgCase{"status_null", "route_slots_mine", "{\"status\":null}", resolve("null")},
        ArgCase{"status_text", "route_slots_mine", "{\"status\":\"OPEN\"}", resolve("\"OPEN\"")},
        ArgCase{"flags_absent", "payment_preferences_set", "{}", resolve("[null,null,null]")},
        ArgCase{"flags_some",
                "payment_preferences_set",
                "{\"acceptOnline\":false,\"acceptKlarna\":true}",
                resolve("[null,false,true]")},
        ArgCase{"flag_bad",
                "payment_preferences_set",
                "{\"acceptCash\":\"yes\"}",
                reject("invalid args `acceptCash` for command `payment_preferences_set`: invalid type: string "
                       "\"yes\", expected a boolean")},
        ArgCase{"first_bad_in_table_order",
                "update_driver_contact",
                "{\"email\":1,\"name\":2,\"id\":-1}",
                reject("invalid args `id` for command `update_driver_contact`: invalid value: integer `-1`, "
                       "expected u64")},
        ArgCase{"second_bad_in_table_order",
                "update_driver_contact",
                "{\"email\":1,\"name\":2,\"id\":1}",
                reject("invalid args `name` for command `update_driver_contact`: invalid type: integer `2`, "
                       "expected a string")},
        ArgCase{"escaped_key_and_text",
                "update_driver_contact",
                "{\"i\\u0064\":1, \"name\" : \"A \\\"B\\\" \\u017c\" ,\"email\":\"a@b\"}",
                resolve("[1,\"A \\\"B\\\" ż\",\"a@b\"]")},
        ArgCase{"repeated_top_level_key_last_wins", "request_get", "{\"id\":1,\"id\":2}", resolve("{\"id\":2}")},
        ArgCase{"not_an_object",
                "request_get",
                "[7]",
                reject("invalid args `id` for command `request_get`: command request_get missing required key id")},
        ArgCase{"not_json",
                "request_get",
                "{\"id\":7",
                reject("invalid args `id` for command `request_get`: command request_get missing required key id")},
        ArgCase{"no_args_needed", "online_get", "not even json", resolve("false")},
        ArgCase{"null_result", "auth_logout", "{}", resolve("null")}),
    testsupport::CaseName{});

// 1e2 and 7.0 are whole values in another form, 18446744073709551616 is one past the u64 maximum,
// and true is the wrong type. Only the common prefix is checked, since the reason's wording
// differs per case.
TEST_F(Dispatcher, RefusedNumbersAllReject) {
  manage_all();
  // Refused however the reader words it.
  for (const char* args : {"{\"id\":1e2}", "{\"id\":18446744073709551616}", "{\"id\":7.0}", "{\"id\":true}"}) {
    SCOPED_TRACE(args);
    auto a = call("request_get", args);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    // rfind from position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(a->json.rfind("\"invalid args `id` for command `request_get`: invalid ", 0), 0u) << a->json;
  }
}

// Nothing is managed yet: the rejection names the handle field the body asks for (state, then ws
// once state is managed).
TEST_F(Dispatcher, UnregisteredStateRejectsWithTheFieldName) {
  EXPECT_EQ(call("online_get", "{}"),
            reject("state not managed for field `state` on command `online_get`. You must call `.manage()` before "
                   "using this command"));
  d.manage(state);
  EXPECT_EQ(call("auth_logout", "{}"),
            reject("state not managed for field `ws` on command `auth_logout`. You must call `.manage()` before "
                   "using this command"));
  // Handles come before arguments: a command without state needs none.
  EXPECT_EQ(call("open_external", "{\"url\":\"x\"}"), resolve("\"x\""));
}

// The same AppError gives the Polish text first and the English one after set_lang(En).
TEST_F(Dispatcher, FailuresAnswerTheUserTextOfTheCurrentLanguage) {
  manage_all();
  EXPECT_EQ(call("auth_state", "{}"), reject("Sesja wygasła. Zaloguj się ponownie."));
  i18n::set_lang(i18n::Lang::En);
  EXPECT_EQ(call("auth_state", "{}"), reject("Session expired. Please sign in again."));
}

// The exception does not leave the caller without an answer; it becomes a failure.
TEST_F(Dispatcher, ABodyThatThrowsIsStillAnswered) {
  manage_all();
  auto a = call("ws_status", "{}");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
}

TEST_F(Dispatcher, InjectedSwitchReachesTheBody) {
  manage_all();
  EXPECT_EQ(call("auth_logout", "{}"), resolve("null"));
  // The send in the logout body reached the receiver created with the fixture's switch.
  EXPECT_TRUE(rx.has_changed());
}

TEST_F(Dispatcher, RegistrationRules) {
  // Refused: a name outside the table, and a second body under a taken name.
  EXPECT_FALSE(d.add("no_such_command", online_get).ok());
  EXPECT_FALSE(d.add("online_get", online_get).ok());  // already taken
  EXPECT_TRUE(d.has_body("online_get"));
  EXPECT_FALSE(d.has_body("offer_create"));
  // A record argument is read by its own reader, whose faults name the argument.
  EXPECT_TRUE(d.add("offer_create", [](Call, FormArgs a) -> Task<Reply> {
                 co_return std::to_string(a.form.n) + a.form.note.value_or("");
               }).ok());
  manage_all();
  EXPECT_EQ(call("offer_create", "{\"form\":{\"n\":42}}"), resolve("42"));
  // The array form fills n, then note, in field order.
  EXPECT_EQ(call("offer_create", "{\"form\":[42,\"!\"]}"), resolve("42!"));
  EXPECT_EQ(call("offer_create", "{\"form\":\"x\"}"),
            reject("invalid args `form` for command `offer_create`: invalid type: string \"x\", expected struct Form"));
  // A missing field inside the record is reported by the record's own reader, not as a missing
  // required key of the command.
  EXPECT_EQ(call("offer_create", "{\"form\":{\"note\":null}}"),
            reject("invalid args `form` for command `offer_create`: missing field `n`"));
}

// With a single worker, a body waiting on the gate must give the worker back, or online_get below
// could never be answered.
TEST(DispatcherThreads, DispatchReturnsAtOnceAndASuspendedBodyHoldsUpNoOtherCall) {
  // One worker: a body that waits must not keep it from other calls.
  fakes::Desktop desktop;
  app::Runtime rt(1);
  commands::Dispatcher d(rt, desktop.handle());
  d.manage(std::make_shared<config::AppState>("/nonexistent", nullptr));
  auto channel = app::watch_channel(0);
  auto& tx = channel.first;
  auto& gate = channel.second;
  std::promise<std::thread::id> body_thread;
  // The body records its thread, then waits until tx sends a new value on the gate channel.
  ASSERT_TRUE(d.add("online_sync", [&body_thread, &gate](Call) -> Task<Reply> {
                 body_thread.set_value(std::this_thread::get_id());
                 auto rx = gate;
                 co_await rx.changed();
                 co_return commands::bool_reply(true);
               }).ok());
  ASSERT_TRUE(d.add("online_get", online_get).ok());
  d.manage(config::make_live_feed_switch().first);

  std::promise<Answer> waiting;
  // dispatch returns true as soon as the call is taken; the answer comes later through the
  // callback.
  ASSERT_TRUE(d.dispatch("online_sync", "{}", [&](bool ok, std::string j) { waiting.set_value({ok, j}); }));
  // Blocks until the body starts, which shows it runs on a worker and not on the calling thread.
  EXPECT_NE(body_thread.get_future().get(), std::this_thread::get_id());
  // The first call is suspended in its body; the next one is still answered.
  EXPECT_EQ(fakes::call(d, "online_get", "{}"), resolve("false"));
  // Wakes the suspended body, which then completes the waiting promise with true.
  EXPECT_TRUE(tx.send(1));
  EXPECT_EQ(waiting.get_future().get(), resolve("true"));
}

// 40 calls share the fixture's two workers. Each promise lives in a shared_ptr because the
// callback can run after this loop iteration has ended.
TEST_F(Dispatcher, ConcurrentCallsAreAllAnswered) {
  manage_all();
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 40; ++i) {
    auto p = std::make_shared<std::promise<Answer>>();
    answers.push_back(p->get_future());
    ASSERT_TRUE(d.dispatch("request_get", "{\"id\":" + std::to_string(i) + "}", [p](bool ok, std::string json) {
      p->set_value(Answer{ok, std::move(json)});
    }));
  }
  std::set<std::string> seen;
  for (auto& f : answers) seen.insert(f.get().json);
  // Every id gives different JSON, so 40 distinct texts mean each call got its own answer exactly
  // once.
  EXPECT_EQ(seen.size(), 40u);
}

}  // namespace
