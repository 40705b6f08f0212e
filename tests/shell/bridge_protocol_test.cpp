#include "shell/bridge_protocol.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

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

TEST(Scripts, NamesAndEnvelopes) {
  EXPECT_EQ(shell::resolve_script(7, true, "null"), R"(window.__brv.resolve(7,true,"null");)");
  EXPECT_EQ(shell::resolve_script(8, false, R"("Command x not found")"),
            R"(window.__brv.resolve(8,false,"\"Command x not found\"");)");
  EXPECT_EQ(shell::callback_script(55, R"({"id":3})"), R"(window.__brv.callback(55,"{\"id\":3}");)");
  EXPECT_EQ(shell::event_record("request:new", 3, R"({"id":812})"),
            R"({"event":"request:new","id":3,"payload":{"id":812}})");
  EXPECT_EQ(shell::event_record("tray:logout", 1, "null"), R"({"event":"tray:logout","id":1,"payload":null})");
  EXPECT_EQ(shell::not_found_json("Auth_state"), R"("Command Auth_state not found")");
  EXPECT_EQ(shell::not_found_json("a\"b"), R"("Command a\"b not found")");
}

TEST(Scripts, LiteralNeverEndsEarly) {
  const std::string lit = shell::js_string_literal("a\u2028b\u2029c</script><!--\"\\\n");
  EXPECT_EQ(lit.find('<'), std::string::npos);
  EXPECT_EQ(lit.find("\u2028"), std::string::npos);
  EXPECT_EQ(lit.find("\u2029"), std::string::npos);
  EXPECT_EQ(lit.find('\n'), std::string::npos);
  EXPECT_NE(lit.find("\\u2028"), std::string::npos);
}

// Runs the scripts in a real JavaScript engine against a recording stub of
// the page's bridge: whatever the text, the page receives exactly it.
class ScriptEval : public ::testing::Test {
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
    JSCException* e = jsc_context_get_exception(ctx_.get());
    std::string out;
    if (e) {
      out = std::string("EXCEPTION: ") + jsc_exception_get_message(e);
      jsc_context_clear_exception(ctx_.get());
    } else if (v) {
      glib::String s{jsc_value_to_string(v.get())};
      out = s ? s.get() : "";
    }
    return out;
  }

  glib::Object<JSCContext> ctx_;
};

TEST_F(ScriptEval, HostileTextsArriveUnchanged) {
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
    // As a failure text of a call.
    EXPECT_EQ(run(shell::resolve_script(5, false, shell::error_json(t))), "undefined") << t;
    EXPECT_EQ(run("JSON.parse(got)[0] + ',' + JSON.parse(got)[1]"), "5,false");
    EXPECT_EQ(run("JSON.parse(got)[2]"), t);
    // Inside an event payload.
    const std::string payload =
        std::string(R"({"type":"assistance_request.updated","note":)") + shell::error_json(t) + "}";
    EXPECT_EQ(run(shell::callback_script(9, shell::event_record("request:updated", 4, payload))), "undefined");
    EXPECT_EQ(run("var r = JSON.parse(got); r[0] + ',' + r[1].event + ',' + r[1].id"), "9,request:updated,4");
    EXPECT_EQ(run("JSON.parse(got)[1].payload.note"), t);
    EXPECT_EQ(run("hacked"), "false") << t;
  }
}

TEST_F(ScriptEval, BrokenPayloadCannotEscapeTheLiteral) {
  // Even text that is not JSON stays inside the string: the page's parse fails
  // and nothing else runs.
  const std::string result = run(shell::callback_script(1, "x\");hacked=true;(\""));
  EXPECT_NE(result.find("EXCEPTION"), std::string::npos);
  EXPECT_EQ(run("hacked"), "false");
}

TEST_F(ScriptEval, InvalidUtf8IsReplaced) {
  run(shell::resolve_script(1,
                            true,
                            shell::error_json("a\xff"
                                              "b")));
  EXPECT_EQ(run("JSON.parse(got)[2]"), "a\uFFFDb");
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
