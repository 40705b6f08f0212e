#include "shell/bridge_protocol.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <set>
#include <string>
#include <vector>

#include "glib/ptr.h"

namespace {

using shell::parse_call;

TEST(ParseCall, AcceptsWellFormedCalls) {
  auto c = parse_call(R"({"id":7301,"cmd":"settings_get","args":{}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 7301u);
  EXPECT_EQ(c->cmd, "settings_get");
  EXPECT_EQ(c->args_json, "{}");

  // The name is kept byte for byte; the arguments are passed on whole.
  c = parse_call(R"({"cmd":"auth_state ","args":{"b":[1,2],"a":{"x":null}},"id":2147483647,"extra":1})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 2147483647u);
  EXPECT_EQ(c->cmd, "auth_state ");
  EXPECT_EQ(c->args_json, R"({"a":{"x":null},"b":[1,2]})");

  // Numbers keep the form the argument decoder judges by.
  c = parse_call(R"({"id":1,"cmd":"request_get","args":{"id":1.5,"n":-1}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->args_json, R"({"id":1.5,"n":-1})");
}

TEST(ParseCall, DropsMalformedMessages) {
  const char* bad[] = {
      "",
      "not json",
      "[1,2]",
      "\"text\"",
      R"({"cmd":"x","args":{}})",
      R"({"id":1,"args":{}})",
      R"({"id":1,"cmd":"x"})",
      R"({"id":0,"cmd":"x","args":{}})",
      R"({"id":-3,"cmd":"x","args":{}})",
      R"({"id":2147483648,"cmd":"x","args":{}})",
      R"({"id":1.5,"cmd":"x","args":{}})",
      R"({"id":"1","cmd":"x","args":{}})",
      R"({"id":1,"cmd":5,"args":{}})",
      R"({"id":1,"cmd":"x","args":[]})",
      R"({"id":1,"cmd":"x","args":null})",
      R"({"id":1,"cmd":"x","args":{}} trailing)",
      "{\"id\":1,\"cmd\":\"\xff\",\"args\":{}}",
  };
  for (const char* m : bad) EXPECT_FALSE(parse_call(m)) << m;
}

TEST(ParseCall, DropsArgumentsNestedPastTheReadersLimit) {
  // Written back to text, arguments 100,000 levels deep would exhaust the
  // stack; the page never sends more than a few levels.
  const auto call_with = [](std::size_t depth) {
    return R"({"id":1,"cmd":"settings_set","args":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  EXPECT_FALSE(parse_call(call_with(100'000)));
  const auto within = parse_call(call_with(125));
  ASSERT_TRUE(within);
  EXPECT_EQ(within->args_json, R"({"a":)" + std::string(125, '[') + std::string(125, ']') + "}");
}

TEST(Texts, EventRecordsAndFailures) {
  EXPECT_EQ(shell::event_record("request:new", 3, R"({"id":812})"),
            R"({"event":"request:new","id":3,"payload":{"id":812}})");
  EXPECT_EQ(shell::event_record("tray:logout", 1, "null"), R"({"event":"tray:logout","id":1,"payload":null})");
  EXPECT_EQ(shell::not_found_json("Auth_state"), R"("Command Auth_state not found")");
  EXPECT_EQ(shell::not_found_json("a\"b"), R"("Command a\"b not found")");
}

// Runs the page calls in a real JavaScript engine, as the web view does (the
// body as a function of the named arguments), against a recording stub of
// the page's bridge: whatever the text, the page receives exactly it.
class PageEval : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.reset(jsc_context_new());
    run(R"(var window = globalThis; var got = null; var hacked = false;
           window.__brv = {
             resolve: function (i, ok, j) { got = JSON.stringify([i, ok, JSON.parse(j)]); },
             callback: function (c, j) { got = JSON.stringify([c, JSON.parse(j)]); }
           };)");
  }

  std::string run(const std::string& code) {
    glib::Object<JSCValue> v{jsc_context_evaluate(ctx_.get(), code.c_str(), static_cast<gssize>(code.size()))};
    return outcome(v.get());
  }

  // The call's body becomes a function of its arguments; every text compiled
  // is recorded.
  std::string call(const shell::PageCall& c) {
    std::string source = "(function (";
    for (const auto& [name, value] : c.numbers) source.append(name).append(", ");
    source.append("json) {\n").append(c.body).append("\n})");
    compiled_.insert(source);
    glib::Object<JSCValue> fn{jsc_context_evaluate(ctx_.get(), source.c_str(), static_cast<gssize>(source.size()))};
    std::vector<glib::Object<JSCValue>> owned;
    std::vector<JSCValue*> args;
    for (const auto& [name, value] : c.numbers) {
      owned.emplace_back(jsc_value_new_number(ctx_.get(), value));
      args.push_back(owned.back().get());
    }
    owned.emplace_back(jsc_value_new_string(ctx_.get(), c.json.c_str()));
    args.push_back(owned.back().get());
    glib::Object<JSCValue> v{jsc_value_function_callv(fn.get(), static_cast<guint>(args.size()), args.data())};
    return outcome(v.get());
  }

  std::string outcome(JSCValue* v) {
    JSCException* e = jsc_context_get_exception(ctx_.get());
    std::string out;
    if (e) {
      out = std::string("EXCEPTION: ") + jsc_exception_get_message(e);
      jsc_context_clear_exception(ctx_.get());
    } else if (v) {
      glib::String s{jsc_value_to_string(v)};
      out = s ? s.get() : "";
    }
    return out;
  }

  glib::Object<JSCContext> ctx_;
  std::set<std::string> compiled_;
};

TEST_F(PageEval, AnswersAndEventsArriveUnchanged) {
  const std::string texts[] = {
      "plain",
      "\");hacked=true;//",
      "'+(hacked=true)+'",
      "line\u2028sep\u2029para",
      "</script><script>hacked=true</script>",
      "back\\slash \"quote\" \t tab \x01 ctl",
      "zażółć gęślą jaźń 🔥",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // As the reply of a call, and as its failure text.
    for (const bool ok : {true, false}) {
      EXPECT_EQ(call(shell::resolve_call(5, ok, shell::error_json(t))), "undefined");
      EXPECT_EQ(run("JSON.parse(got)[0] + ',' + JSON.parse(got)[1]"), ok ? "5,true" : "5,false");
      EXPECT_EQ(run("JSON.parse(got)[2]"), t);
    }
    // Inside an event payload.
    const std::string payload =
        std::string(R"({"type":"assistance_request.updated","note":)") + shell::error_json(t) + "}";
    EXPECT_EQ(call(shell::callback_call(9, shell::event_record("request:updated", 4, payload))), "undefined");
    EXPECT_EQ(run("var r = JSON.parse(got); r[0] + ',' + r[1].event + ',' + r[1].id"), "9,request:updated,4");
    EXPECT_EQ(run("JSON.parse(got)[1].payload.note"), t);
    EXPECT_EQ(run("hacked"), "false");
  }
}

// The engine compiles each distinct script text once and keeps what it
// compiled; were the reply part of the text, a page that lists a thousand
// requests on every visit would keep a megabyte of script per visit.
TEST_F(PageEval, EveryAnswerAndEventRunsOneOfTwoTexts) {
  std::string list = "[";
  for (int i = 1; i <= 1000; ++i) {
    if (i > 1) list += ',';
    list += R"({"id":)" + std::to_string(i) + R"(,"description":"Kocioł gaśnie po kilku minutach"})";
  }
  list += ']';
  EXPECT_EQ(call(shell::resolve_call(11, true, list)), "undefined");
  EXPECT_EQ(run("JSON.parse(got)[2].length"), "1000");
  EXPECT_EQ(call(shell::resolve_call(12, true, "null")), "undefined");
  EXPECT_EQ(call(shell::resolve_call(13, false, shell::error_json("Błąd sieci"))), "undefined");
  EXPECT_EQ(run("got"), R"([13,false,"Błąd sieci"])");
  for (int id = 1; id <= 3; ++id) {
    const std::string payload = R"({"id":)" + std::to_string(id) + "}";
    EXPECT_EQ(call(shell::callback_call(40 + id, shell::event_record("request:new", id, payload))), "undefined");
    EXPECT_EQ(run("JSON.parse(got)[1].payload.id"), std::to_string(id));
  }
  EXPECT_EQ(compiled_.size(), 2u);
  for (const std::string& text : compiled_) {
    EXPECT_EQ(text.find("Kocioł"), std::string::npos) << text;
    EXPECT_EQ(text.find("request:new"), std::string::npos) << text;
  }
}

TEST_F(PageEval, TextThatIsNotJsonRunsNothing) {
  // The page's parse fails and nothing else runs.
  const std::string result = call(shell::callback_call(1, "x\");hacked=true;(\""));
  EXPECT_NE(result.find("EXCEPTION"), std::string::npos);
  EXPECT_EQ(run("hacked"), "false");
}

TEST_F(PageEval, InvalidUtf8IsReplaced) {
  call(shell::resolve_call(1,
                           true,
                           "\"a\xff"
                           "b\""));
  EXPECT_EQ(run("JSON.parse(got)[2]"), "a\uFFFDb");
  call(shell::callback_call(2, "\"c\xc3\""));
  EXPECT_EQ(run("JSON.parse(got)[1]"), "c\uFFFD");
}

TEST(Navigation, OnlyOurOwnOriginIsAllowed) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"brv://localhost/", true},
      {"brv://localhost/index.html", true},
      {"brv://localhost/assets/index-x.js?q=1#f", true},
      // A blank or inline document replaces the page and cuts off the bridge.
      {"about:blank", false},
      {"about:srcdoc", false},
      {"about:blank#x", false},
      {"", false},
      {"brv://localhost", false},
      {"brv://localhost.evil/", false},
      {"brv://localhost@evil/", false},
      {"BRV://localhost/", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,hi", false},
      {"javascript:alert(1)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(shell::navigation_allowed(c.uri), c.allowed);
  }
}

}  // namespace
