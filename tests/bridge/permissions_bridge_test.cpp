// The page's grant, the opener's scope and the native end of the bridge:
// who is answered, what is refused, and the order of what the page receives.
#include <gtest/gtest.h>

#include "bridge/page_bridge.hpp"
#include "bridge/page_channel.hpp"
#include "bridge/page_envelopes.hpp"
#include "bridge/permissions.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "support/fakes.hpp"

namespace vyk::bridge {
namespace {

TEST(Permissions, GrantsExactlyTheDefaultSetsToTheMainWindowsOwnPages) {
  // The granted set holds exactly 97 operations.
  EXPECT_EQ(bridge::granted_operations().size(), 97u);
  for (const char* admitted :
       {"plugin:window|internal_toggle_maximize", "plugin:window|is_visible", "plugin:event|listen",
        "plugin:event|unlisten", "plugin:opener|open_url", "plugin:autostart|enable", "plugin:app|version",
        "plugin:webview|internal_toggle_devtools", "plugin:tray|new", "plugin:menu|set_as_help_menu_for_nsapp"}) {
    // Each admitted operation is allowed only from the window labelled "main" while it shows the
    // app's own page; the third argument false, or any other label, refuses it.
    EXPECT_TRUE(bridge::is_operation_allowed(admitted, "main", true)) << admitted;
    EXPECT_FALSE(bridge::is_operation_allowed(admitted, "main", false)) << admitted;
    EXPECT_FALSE(bridge::is_operation_allowed(admitted, "other", true)) << admitted;
  }
  // Refused here: operations outside the granted set, a name with a trailing space, and a plain
  // command name without the plugin form.
  for (const char* refused :
       {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:window|hide", "plugin:window|close",
        "plugin:window|set_size", "plugin:window|unminimize", "plugin:opener|open_path", "plugin:webview|print",
        "plugin:app|app_hide", "plugin:nope|x", "plugin:event|listen ", "get_rig_health"}) {
    EXPECT_FALSE(bridge::is_operation_allowed(refused, "main", true)) << refused;
  }
}

TEST(Permissions, OpenerScope) {
  for (const char* url : {"https://a", "http://a/b?c=d", "mailto:x@y", "tel:+1", "https://"}) {
    EXPECT_TRUE(bridge::is_url_in_opener_scope(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "https:x", " https://a", "HTTPS://A",
                          "vyk://localhost/", "ftp://a", ""}) {
    EXPECT_FALSE(bridge::is_url_in_opener_scope(url)) << url;
  }
  // `*` matches any run of characters, but the pattern must reach the end of the text, so a
  // missing final "c" fails.
  EXPECT_TRUE(bridge::matches_glob("a*b*c", "axxbyyc"));
  EXPECT_FALSE(bridge::matches_glob("a*b*c", "axxbyy"));
}

TEST(PageEnvelopes, AppOriginAndMessages) {
  for (const char* url : {"vyk://localhost/", "vyk://localhost/index.html?preview=x", "vyk://localhost"}) {
    EXPECT_TRUE(is_app_url(url)) << url;
  }
  // The app's origin must match exactly: an added port, user part, host suffix, other scheme, or
  // the origin embedded in a file URL all fail.
  for (const char* url : {"vyk://localhost.evil/", "vyk://localhost:80/", "vyk://localhost@evil/", "http://localhost/",
                          "about:blank", "file:///vyk://localhost/", ""}) {
    EXPECT_FALSE(is_app_url(url)) << url;
  }
  auto message = parse_page_message(R"({"id":7,"cmd":"get_rig_health","args":{"a":[1]}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, 7u);
  EXPECT_EQ(message->cmd, "get_rig_health");
  // args is kept as its raw JSON text, to be read later by the command.
  EXPECT_EQ(message->args_json, R"({"a":[1]})");
  // An unreadable message keeps its id when it has a readable one, so it can be refused.
  const struct {
    const char* text;
    std::optional<std::uint64_t> id;
    std::string_view reason_start;
  } unreadable[] = {
      {R"({"id":"7","cmd":"x"})", std::nullopt, "invalid `id`"},
      {"[1]", std::nullopt, "expected an object"},
      {R"({"cmd":"x"})", std::nullopt, "missing `id`"},
      {R"({"id":7})", 7, "missing `cmd`"},
      {R"({"id":7,"cmd":5})", 7, "invalid `cmd`"},
  };
  for (const auto& c : unreadable) {
    auto read = parse_page_message(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().id, c.id) << c.text;
    EXPECT_TRUE(read.error().reason.starts_with(c.reason_start)) << c.text << ": " << read.error().reason;
  }
  // The event envelope orders its fields as kind, handler, event, eventId, payload, and the
  // payload is inserted as JSON, not as a string.
  EXPECT_EQ(event_envelope(2, "update-progress", 4, R"({"percent":5})"),
            R"({"kind":"event","handler":2,"event":"update-progress","eventId":4,"payload":{"percent":5}})");
}

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    dispatcher.add_sync("get_version", [](const CommandArgs&) { return Answer::resolve(std::string("0.10.1")); });
    // Answers with text that is not JSON; the bridge must refuse to put it into the page.
    dispatcher.add_sync("raw_reply", [](const CommandArgs&) { return Answer::resolve_json("1);alert(1);("); });
    // Runs on the queued `tasks` lane. It opens the channel named by onEvent, sends three messages
    // and resolves null; the channel closes when the body's handle goes out of scope, before the
    // answer is made.
    dispatcher.add_async("vitals_chat",
                         on_runner([this](std::function<void()> task) { tasks.push_back(std::move(task)); },
                                   [](const CommandArgs& args) {
                                     auto channel = args.open_channel("onEvent");
                                     if (!channel) return Answer::reject(channel.error().message());
                                     for (int i = 0; i < 3; ++i) (*channel)->send(R"({"type":"delta","text":"x"})");
                                     return Answer::null();  // the channel ends before the answer
                                   }));
  }

  // Posts as the "main" window from the given URL and returns on_message's result.
  bool post(std::string_view text, std::string_view url = "vyk://localhost/") {
    return bridge.on_message(text, url, "main");
  }

  std::vector<std::string> sent;
  std::vector<std::function<void()>> tasks;
  // sink is declared before operations and bridge, so it is constructed before they are given it.
  PageSink sink = [this](std::string envelope) { sent.push_back(std::move(envelope)); };
  Dispatcher dispatcher;
  testing::RecordingOpener opener;
  ShellOperations operations{opener, sink};
  PageBridge bridge{dispatcher, operations, sink};
};

TEST_F(BridgeTest, AnswersTheAppsOwnPage) {
  // post returns true for any message from the app page, even one that is refused. The refusals
  // differ: an unknown name, an operation outside the grant, and an allowed operation with no
  // window set.
  EXPECT_TRUE(post(R"({"id":1,"cmd":"get_version","args":{}})"));
  EXPECT_TRUE(post(R"({"id":2,"cmd":"Get_version","args":{}})"));
  EXPECT_TRUE(post(R"({"id":3,"cmd":"plugin:window|hide","args":{}})"));
  EXPECT_TRUE(post(R"({"id":4,"cmd":"plugin:window|is_visible","args":{}})"));
  EXPECT_EQ(sent,
            (std::vector<std::string>{
                R"({"kind":"resolve","id":1,"value":"0.10.1"})",
                R"({"kind":"reject","id":2,"error":"command Get_version not found"})",
                R"({"kind":"reject","id":3,"error":"plugin:window|hide not allowed on window main"})",
                R"({"kind":"reject","id":4,"error":"plugin:window|is_visible is not supported on this platform"})",
            }));
}

// Records every operation asked of it; nullopt makes the bridge reject the operation as not
// supported.
struct FakeWindow final : WindowControl {
  std::vector<std::string> asked;
  std::optional<Answer> answer(std::string_view operation) override {
    asked.emplace_back(operation);
    if (operation == "is_visible") return Answer::resolve(true);
    if (operation == "internal_toggle_maximize") return Answer::null();
    return std::nullopt;
  }
};

// Launch at login switched from the page changes the entry only (the
// settings store is not part of it); window queries go to the real window.
TEST_F(BridgeTest, LaunchAtLoginAndWindowOperationsReachTheirComponents) {
  testing::FakeLaunchAtLogin launch_at_login;
  FakeWindow window;
  operations.set_launch_at_login(launch_at_login);
  operations.set_window(window);
  // With the state true, is_enabled resolves true; disable_error makes disable reject with that
  // text.
  launch_at_login.state = true;
  launch_at_login.disable_error = "permission denied";

  post(R"({"id":1,"cmd":"plugin:autostart|is_enabled","args":{}})");
  post(R"({"id":2,"cmd":"plugin:autostart|enable","args":{}})");
  post(R"({"id":3,"cmd":"plugin:autostart|disable","args":{}})");
  post(R"({"id":4,"cmd":"plugin:window|is_visible","args":{}})");
  post(R"({"id":5,"cmd":"plugin:window|internal_toggle_maximize","args":{}})");
  post(R"({"id":6,"cmd":"plugin:window|cursor_position","args":{}})");
  // A state that is an Error makes is_enabled reject with the error's text.
  launch_at_login.state = Error("no autostart folder");
  post(R"({"id":7,"cmd":"plugin:autostart|is_enabled","args":{}})");

  EXPECT_EQ(sent,
            (std::vector<std::string>{
                R"({"kind":"resolve","id":1,"value":true})",
                R"({"kind":"resolve","id":2,"value":null})",
                R"({"kind":"reject","id":3,"error":"permission denied"})",
                R"({"kind":"resolve","id":4,"value":true})",
                R"({"kind":"resolve","id":5,"value":null})",
                R"({"kind":"reject","id":6,"error":"plugin:window|cursor_position is not supported on this platform"})",
                R"({"kind":"reject","id":7,"error":"no autostart folder"})",
            }));
  // Every autostart operation reached the fake once, including the one that failed.
  EXPECT_EQ(launch_at_login.calls, (std::vector<std::string>{"is_enabled", "enable", "disable", "is_enabled"}));
  EXPECT_EQ(window.asked, (std::vector<std::string>{"is_visible", "internal_toggle_maximize", "cursor_position"}));
}

TEST_F(BridgeTest, RefusesEveryMessageFromAnotherOrigin) {
  testing::LogCapture logs;
  for (const char* url : {"https://evil.example/", "about:blank", "file:///tmp/x.html"}) {
    EXPECT_FALSE(post(R"({"id":1,"cmd":"get_version","args":{}})", url));
    EXPECT_FALSE(post(R"({"id":2,"cmd":"plugin:opener|open_url","args":{"url":"https://a"}})", url));
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(opener.opened.empty());
  // Six refusals logged: three URLs times two messages. Nothing was answered and nothing was
  // opened.
  EXPECT_EQ(logs.matching("refused a message from a page outside the app").size(), 6u);
  // Text that is not JSON from the app page is refused too, and with no id nothing is sent.
  EXPECT_FALSE(post("not json"));
}

// A message whose id can be read is answered exactly once, even when the
// rest cannot be read; without a readable id there is no one to answer.
TEST_F(BridgeTest, AMessageWithAReadableIdIsAlwaysAnswered) {
  testing::LogCapture logs;
  // 200 nested arrays go past the parser's nesting limit.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string text;
    const char* error;  // nullptr: no answer at all
  };
  // Cases with an id read before the failure are rejected with "invalid message: " and the
  // parser's reason. An id read after a bad part, a negative id, a missing id and a non-object get
  // no answer.
  const std::vector<Case> cases = {
      // JSON.stringify of a string cut inside an emoji
      {R"({"id":1,"cmd":"get_version","args":{"q":"\ud83d"}})",
       "invalid message: unexpected end of hex escape at line 1 column 47"},
      {R"({"id":2,"cmd":"get_version","args":{"n":1e400}})",
       "invalid message: number out of range at line 1 column 45"},
      {R"({"id":3,"cmd":"get_version","args":)" + deep + "}",
       "invalid message: recursion limit exceeded at line 1 column 163"},
      {R"({"id":4,"args":{}})", "invalid message: missing `cmd`"},
      {R"({"id":5,"cmd":7})",
       "invalid message: invalid `cmd`: invalid type: integer `7`, expected a string at line 1 column 14"},
      {R"({"id":6,"cmd":"get_version"} trailing)", "invalid message: trailing characters at line 1 column 30"},
      {R"({"args":{"q":"\ud83d"},"id":7,"cmd":"get_version"})", nullptr},  // stopped before the id
      {R"({"id":-8,"cmd":"get_version"})", nullptr},
      {R"({"cmd":"get_version"})", nullptr},
      {"[9]", nullptr},
  };
  for (const Case& c : cases) {
    sent.clear();
    EXPECT_FALSE(post(c.text)) << c.text;
    if (c.error == nullptr) {
      EXPECT_TRUE(sent.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.text;
    // The envelope is parsed so only its error text is compared.
    auto envelope = json::from_json<json::Value>(sent[0]);
    ASSERT_TRUE(envelope) << sent[0];
    const json::Value* error = envelope->find("error");
    ASSERT_NE(error, nullptr) << sent[0];
    EXPECT_EQ(error->as_string(), c.error) << c.text;
  }
  // Six cases are refused with an answer and four are ignored, one log line each.
  EXPECT_EQ(logs.matching("refused an invalid message from the page").size(), 6u);
  EXPECT_EQ(logs.matching("ignored a message from the page without a readable id").size(), 4u);
}

TEST_F(BridgeTest, MessagesOverTheSizeLimitAreRefusedUnread) {
  std::string big = R"({"id":11,"cmd":"get_version","args":{"text":")";
  // The 45-character prefix plus 3 closing characters put this at the limit plus 48, 8388656
  // bytes. The id is still found, so the refusal carries id 11.
  big += std::string(kMaxPageMessageBytes, 'x') + R"("}})";
  EXPECT_FALSE(post(big));
  EXPECT_EQ(
      sent,
      (std::vector<std::string>{
          R"({"kind":"reject","id":11,"error":"invalid message: message of 8388656 bytes is over the limit of 8388608 bytes"})"}));
  // A message of exactly the limit runs.
  sent.clear();
  std::string fits = R"({"id":12,"cmd":"get_version","args":{"text":")";
  // 45 prefix bytes, limit − 48 padding bytes and 3 closing bytes add up to exactly
  // kMaxPageMessageBytes.
  fits += std::string(kMaxPageMessageBytes - fits.size() - 3, 'x') + R"("}})";
  ASSERT_EQ(fits.size(), kMaxPageMessageBytes);
  EXPECT_TRUE(post(fits));
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"kind":"resolve","id":12,"value":"0.10.1"})"}));
}

TEST_F(BridgeTest, OpensOnlyAddressesInScopeAndNeverWithANamedProgram) {
  const std::string tricky = R"(https://a/?q="; rm -rf ~ #)";
  // The URL with quotes and shell characters reaches the opener unchanged. A file URL is refused
  // as out of scope, a string `with` is refused, and a null `with` counts as absent.
  EXPECT_TRUE(post(R"({"id":1,"cmd":"plugin:opener|open_url","args":{"url":"https://a/?q=\"; rm -rf ~ #"}})"));
  EXPECT_TRUE(post(R"({"id":2,"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})"));
  EXPECT_TRUE(post(R"({"id":3,"cmd":"plugin:opener|open_url","args":{"url":"https://b","with":"sh"}})"));
  EXPECT_TRUE(post(R"({"id":4,"cmd":"plugin:opener|open_url","args":{"url":"https://c","with":null}})"));
  EXPECT_EQ(opener.opened, (std::vector<std::string>{tricky, "https://c"}));
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1], R"({"kind":"reject","id":2,"error":"not allowed to open url file:///etc/passwd"})");
  EXPECT_EQ(sent[2], R"({"kind":"reject","id":3,"error":"opening with a named program is not allowed"})");
}

TEST_F(BridgeTest, EventListenersLiveForOnePageLoad) {
  post(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"update-found","target":{"kind":"Any"},"handler":5}})");
  post(R"({"id":2,"cmd":"plugin:event|listen","args":{"event":"update-failed","target":{"kind":"Any"},"handler":6}})");
  // The first listener gets eventId 1, which the page later uses to unlisten.
  EXPECT_EQ(sent[0], R"({"kind":"resolve","id":1,"value":1})");
  sent.clear();
  // The emitted envelope carries the page's handler 5 and the listener's eventId 1.
  operations.emit("update-found", R"({"fromVersion":"0.10.1","version":"0.11.0"})");
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"kind":"event","handler":5,"event":"update-found","eventId":1,)"
                                            R"("payload":{"fromVersion":"0.10.1","version":"0.11.0"}})"}));
  post(R"({"id":3,"cmd":"plugin:event|unlisten","args":{"event":"update-found","eventId":1}})");
  EXPECT_EQ(operations.listener_count(), 1u);
  // A page load drops the remaining listener, so the later emit reaches no one.
  bridge.on_page_load();
  EXPECT_EQ(operations.listener_count(), 0u);
  sent.clear();
  operations.emit("update-failed", "null");
  EXPECT_TRUE(sent.empty());
}

TEST_F(BridgeTest, AnAnswerThatIsNotJsonNeverReachesThePageAsScript) {
  post(R"({"id":5,"cmd":"raw_reply","args":{}})");
  // The non-JSON answer becomes a rejection, not a value.
  EXPECT_EQ(sent,
            (std::vector<std::string>{R"({"kind":"reject","id":5,"error":"internal error: the answer is not JSON"})"}));
  PageChannel channel(sink, 1);
  // A channel refuses non-JSON text by throwing invalid_argument. is_json_text accepts surrounding
  // whitespace and an escaped line separator.
  EXPECT_THROW(channel.send("{} ; alert(1)"), std::invalid_argument);
  EXPECT_TRUE(is_json_text(R"( {"a":[1,"\u2028"]} )"));
}

// Pieces sent while the page has not taken the previous one join it, however
// many come; a message sent in between starts a new one, so nothing changes
// order, and the indexes and the end count stay those of the messages made.
TEST(PageChannelJoin, PiecesJoinTheMessageStillWaitingInTheQueue) {
  std::vector<PageEnvelope> queue;
  std::vector<std::string> delivered;
  const auto deliver = [&] {
    // take() hands over each envelope's final text; joined pieces are fixed only at this point.
    for (auto& envelope : queue) delivered.push_back(envelope.take());
    queue.clear();
  };
  const auto as_text = [](std::string_view joined) { return "\"" + std::string(joined) + "\""; };
  {
    // Channel 4; its sink only queues envelopes, so none is taken until deliver runs.
    PageChannel channel([&](PageEnvelope envelope) { queue.push_back(std::move(envelope)); }, 4);
    // 10000 pieces join into one envelope, because none was taken in between.
    for (int i = 0; i < 10000; ++i) channel.send_joined("ab", as_text);
    EXPECT_EQ(queue.size(), 1u);
    deliver();
    channel.send_joined("c", as_text);
    channel.send_joined("d", as_text);
    // A plain send is a message of its own, so "e" after it cannot join "cd".
    channel.send("{\"closing\":true}");
    channel.send_joined("e", as_text);  // after the closing message: a message of its own
    EXPECT_EQ(queue.size(), 3u);
    deliver();
  }
  // Leaving the scope destroyed the channel, which queued its end message with the next index, 4.
  deliver();
  ASSERT_EQ(delivered.size(), 5u);
  std::string joined;
  for (int i = 0; i < 10000; ++i) joined += "ab";
  // as_text quotes the joined text, so all the pieces appear as one JSON string.
  EXPECT_EQ(delivered[0], R"({"kind":"channel","channel":4,"index":0,"message":")" + joined + "\"}");
  EXPECT_EQ(delivered[1], R"({"kind":"channel","channel":4,"index":1,"message":"cd"})");
  EXPECT_EQ(delivered[2], R"({"kind":"channel","channel":4,"index":2,"message":{"closing":true}})");
  EXPECT_EQ(delivered[3], R"({"kind":"channel","channel":4,"index":3,"message":"e"})");
  EXPECT_EQ(delivered[4], R"({"kind":"channel","channel":4,"index":4,"end":true})");
}

TEST_F(BridgeTest, ChannelMessagesAndTheirEndComeBeforeTheAnswer) {
  post(R"({"id":9,"cmd":"vitals_chat","args":{"messages":[],"vitals":{},"onEvent":"__CHANNEL__:3"}})");
  // The body runs only when the queued task is run.
  EXPECT_TRUE(sent.empty());  // asynchronous: nothing until the task runs
  ASSERT_EQ(tasks.size(), 1u);
  tasks[0]();
  // The three channel messages and the channel's end come before the resolve, because the channel
  // closes before the body returns.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"kind":"channel","channel":3,"index":0,"message":{"type":"delta","text":"x"}})",
                      R"({"kind":"channel","channel":3,"index":1,"message":{"type":"delta","text":"x"}})",
                      R"({"kind":"channel","channel":3,"index":2,"message":{"type":"delta","text":"x"}})",
                      R"({"kind":"channel","channel":3,"index":3,"end":true})",
                      R"({"kind":"resolve","id":9,"value":null})",
                  }));
}

}  // namespace
}  // namespace vyk::bridge
