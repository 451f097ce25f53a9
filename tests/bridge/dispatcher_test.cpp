// The dispatcher: exact name matching, argument extraction in table order
// with its error texts, synchronous and asynchronous answers.
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

namespace vyk::bridge {
namespace {

// Runs posted tasks when told to, so a test sees "later" happen.
struct ManualRunner {
  std::vector<std::function<void()>> tasks;
  // Returns a Lane that only queues each task. The lambda keeps `this`, so the ManualRunner must
  // outlive every dispatcher given this lane; the fixture declares `runner` before `d`, so
  // `runner` is destroyed after it.
  Lane runner() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void run_all() {
    // Moves the queue out before running it, so a task posted while the batch runs waits for the
    // next run_all instead of growing the vector being iterated.
    auto batch = std::move(tasks);
    for (auto& task : batch) task();
  }
};

// `known` is what dispatch returned for the name, and `answers` keeps every answer the responder
// got, so a test can check how many answers there were as well as what they said.
struct Outcome {
  bool known = false;
  std::vector<Answer> answers;
};

// Collects the answers given while dispatch runs; an answer posted to a lane arrives only when
// that lane's tasks run.
Outcome call(Dispatcher& d, std::string name, std::string args = "{}") {
  Outcome outcome;
  outcome.known = d.dispatch(CommandCall{
      std::move(name), std::move(args), [&outcome](Answer a) { outcome.answers.push_back(std::move(a)); }, {}});
  return outcome;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // login and get_rig_id count their runs in bodies_run, so the name test can prove that no
    // unknown name reached any body.
    d.add_sync("login", [this](const CommandArgs&) {
      ++bodies_run;
      return Answer::null();
    });
    d.add_sync("get_rig_id", [this](const CommandArgs&) {
      ++bodies_run;
      return Answer::resolve(std::string("rig-00ff"));
    });
    // Reads fps before lowMode and returns at the first failure, so the refusal names the first
    // bad key in read order. stored_fps grows only when both keys read.
    d.add_sync("report_ui_fps", [this](const CommandArgs& args) {
      auto fps = args.get<double>("fps");
      if (!fps) return Answer::reject(fps.error().message());
      auto low = args.get<bool>("lowMode");
      if (!low) return Answer::reject(low.error().message());
      stored_fps.push_back(*fps);
      return Answer::null();
    });
    // Reads days as an unsigned 32-bit integer. The cases show the accepted range is 0 to
    // 4294967295, and that any floating-point text, even 30.0, is refused.
    d.add_sync("get_history_daily", [](const CommandArgs& args) {
      auto days = args.get<std::uint32_t>("days");
      if (!days) return Answer::reject(days.error().message());
      return Answer::resolve(*days);
    });
    d.add_sync("vitals_chat_probe", [](const CommandArgs& args) {
      // raw hands back the member's JSON text unparsed, and resolve_json answers with it as it is,
      // so null and nested arrays pass through unchanged.
      auto messages = args.raw("messages");
      if (!messages) return Answer::reject(messages.error().message());
      return Answer::resolve_json(*messages);
    });
    // The dispatcher turns this exception into a rejection whose text is "internal error: "
    // followed by the exception's message.
    d.add_sync("throws", [](const CommandArgs&) -> Answer { throw std::runtime_error("disk on fire"); });
    // on_runner wraps a synchronous body so it runs as a task on the manual lane; its answer
    // arrives only when run_all runs that task.
    d.add_async("get_news_feed",
                on_runner(runner.runner(), [](const CommandArgs&) { return Answer::resolve(std::string("news")); }));
    // Replies inside the handler itself, so the answer comes before dispatch returns.
    // args.command() gives the name the call was dispatched under.
    d.add_async("get_auth_state", [](const CommandArgs& args, const Reply& reply) {
      reply(Answer::resolve(std::string(args.command())));
    });
    // Keeps its reply for the test to settle later.
    d.add_async("kept", [this](const CommandArgs&, Reply reply) { kept.push_back(std::move(reply)); });
    // Replies twice; only the first reply reaches the responder.
    d.add_async("twice", [](const CommandArgs&, const Reply& reply) {
      reply(Answer::resolve(1));
      reply(Answer::resolve(2));
    });
    // Drops its reply without calling it; the dispatcher then answers with "the command gave no
    // answer".
    d.add_async("dropped", [](const CommandArgs&, Reply) {});
    // Throws before replying; the exception's text becomes the rejection.
    d.add_async("throws_later", [](const CommandArgs&, Reply) { throw std::runtime_error("no lane"); });
    // Throws after replying; the earlier null answer stands and no second answer follows.
    d.add_async("throws_after_reply", [](const CommandArgs&, const Reply& reply) {
      reply(Answer::null());
      throw std::runtime_error("late");
    });
  }

  ManualRunner runner;
  Dispatcher d;
  // Replies of "kept" calls, held until the test answers or drops them.
  std::vector<Reply> kept;
  int bodies_run = 0;
  std::vector<double> stored_fps;
};

TEST_F(DispatcherTest, NamesMatchAsExactBytes) {
  // Case, surrounding spaces, prefixes, suffixes, the empty name and long names all miss: the
  // lookup matches only whole, exact names.
  for (const char* name : {"Login", "login ", " login", "get_rig", "get_rig_id2", "", "get_rig_idx",
                           "a_name_of_length_nineteen", "a_name_that_is_25_chars__"}) {
    SCOPED_TRACE(name);
    auto outcome = call(d, name);
    EXPECT_FALSE(outcome.known);
    EXPECT_TRUE(outcome.answers.empty());
  }
  // No body ran for any unknown name, and none of them was answered.
  EXPECT_EQ(bodies_run, 0);
  EXPECT_TRUE(call(d, "login").known);
  EXPECT_EQ(call(d, "get_rig_id").answers.at(0), Answer::resolve(std::string("rig-00ff")));
  EXPECT_EQ(not_found_text("Login"), "command Login not found");
}

TEST_F(DispatcherTest, ArgumentsAreExtractedInOrderWithExactErrors) {
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    const char* json;
  };
  // Each refusal reads "invalid args `key` for command `name`: reason". An array is not an object,
  // so its first key read is reported missing. Members the command does not read, such as "extra",
  // are ignored.
  const Case cases[] = {
      {"report_ui_fps", R"({"fps":59,"lowMode":false})", true, "null"},
      {"report_ui_fps", R"({"fps":"59","lowMode":false})", false,
       R"("invalid args `fps` for command `report_ui_fps`: invalid type: string \"59\", expected f64")"},
      {"report_ui_fps", R"({"fps":null,"lowMode":false})", false,
       R"("invalid args `fps` for command `report_ui_fps`: invalid type: null, expected f64")"},
      {"report_ui_fps", R"({"fps":59})", false,
       R"("invalid args `lowMode` for command `report_ui_fps`: command report_ui_fps missing required key lowMode")"},
      {"report_ui_fps", R"([59,false])", false,
       R"("invalid args `fps` for command `report_ui_fps`: command report_ui_fps missing required key fps")"},
      {"get_history_daily", R"({"days":4294967295})", true, "4294967295"},
      {"get_history_daily", R"({"days":0,"extra":[1,2]})", true, "0"},
      {"get_history_daily", R"({"days":30.5})", false,
       R"("invalid args `days` for command `get_history_daily`: invalid type: floating point `30.5`, expected u32")"},
      {"get_history_daily", R"({"days":30.0})", false,
       R"("invalid args `days` for command `get_history_daily`: invalid type: floating point `30.0`, expected u32")"},
      {"get_history_daily", R"({"days":-1})", false,
       R"("invalid args `days` for command `get_history_daily`: invalid value: integer `-1`, expected u32")"},
      {"get_history_daily", R"({"days":4294967296})", false,
       R"("invalid args `days` for command `get_history_daily`: invalid value: integer `4294967296`, expected u32")"},
      {"vitals_chat_probe", R"({"messages":null})", true, "null"},
      {"vitals_chat_probe", R"({"messages":[{"role":"user"}]})", true, R"([{"role":"user"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto outcome = call(d, c.command, c.args);
    // Every case is a known name answered exactly once before dispatch returns, whether the body
    // resolves or rejects.
    ASSERT_TRUE(outcome.known);
    ASSERT_EQ(outcome.answers.size(), 1u);
    EXPECT_EQ(outcome.answers[0].ok, c.ok);
    // `json` is the answer's JSON text; for a rejection it is the message as a quoted JSON string.
    EXPECT_EQ(outcome.answers[0].json, c.json);
  }
  // Only the one valid report_ui_fps call stored its rate, read as a float.
  EXPECT_EQ(stored_fps, std::vector<double>{59.0});
}

TEST_F(DispatcherTest, AsyncCommandsAnswerLaterOnTheRunner) {
  auto outcome = call(d, "get_news_feed");
  EXPECT_TRUE(outcome.known);
  // The name is known, but the answer waits for the lane.
  EXPECT_TRUE(outcome.answers.empty());
  // The call outlives the dispatch: answer through a responder owned elsewhere.
  std::vector<Answer> answers;
  d.dispatch(CommandCall{"get_news_feed", "{}", [&](Answer a) { answers.push_back(a); }, {}});
  // Runs both queued tasks; the first belongs to the call made through `call` above.
  runner.run_all();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], Answer::resolve(std::string("news")));
  // The arguments were copied for the task: the call's own strings are gone.
  d.dispatch(CommandCall{
      std::string("get_news_feed"), std::string(R"({"x":1})"), [&](Answer a) { answers.push_back(a); }, {}});
  runner.run_all();
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(DispatcherTest, AnAsyncCommandThatReadsMemoryAnswersBeforeDispatchReturns) {
  auto outcome = call(d, "get_auth_state");
  ASSERT_EQ(outcome.answers.size(), 1u);
  EXPECT_EQ(outcome.answers[0], Answer::resolve(std::string("get_auth_state")));
  // Answered within dispatch, with no task left on the lane.
  EXPECT_TRUE(runner.tasks.empty());
}

TEST_F(DispatcherTest, EveryAsyncCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* command;
    Answer answer;
  };
  // "twice" keeps its first answer, "dropped" gets the default rejection, "throws_later" becomes a
  // rejection with its exception text, and "throws_after_reply" keeps its null answer.
  const Case cases[] = {
      {"twice", Answer::resolve(1)},
      {"dropped", Answer::reject("internal error: the command gave no answer")},
      {"throws_later", Answer::reject("internal error: no lane")},
      {"throws_after_reply", Answer::null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto outcome = call(d, c.command);
    ASSERT_EQ(outcome.answers.size(), 1u);
    EXPECT_EQ(outcome.answers[0], c.answer);
  }
}

TEST_F(DispatcherTest, AKeptReplyAnswersLaterFromAnotherThread) {
  std::vector<Answer> answers;
  std::mutex mutex;
  // The mutex guards `answers`, because a reply may be called from another thread.
  auto respond = [&](Answer a) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(a));
  };
  ASSERT_TRUE(d.dispatch(CommandCall{"kept", "{}", respond, {}}));
  ASSERT_TRUE(d.dispatch(CommandCall{"kept", "{}", respond, {}}));
  EXPECT_TRUE(answers.empty());
  // Each "kept" call left its reply with the body, and neither has answered yet.
  ASSERT_EQ(kept.size(), 2u);
  // Copies of one reply share its one answer.
  Reply copy = kept[0];
  std::thread([&] {
    copy(Answer::resolve(std::string("late")));
    kept[0](Answer::resolve(std::string("again")));
  }).join();
  // Clearing destroys the only holder of the second reply, which then answers with the default
  // rejection. Setting `copy` to nullptr releases the first reply, which has already answered, so
  // it adds nothing.
  kept.clear();  // the second reply goes unanswered
  copy = nullptr;
  EXPECT_EQ(answers, (std::vector<Answer>{Answer::resolve(std::string("late")),
                                          Answer::reject("internal error: the command gave no answer")}));
}

TEST_F(DispatcherTest, ABodyThatThrowsIsRejectedNotLeftHanging) {
  auto outcome = call(d, "throws");
  ASSERT_EQ(outcome.answers.size(), 1u);
  EXPECT_EQ(outcome.answers[0], Answer::reject("internal error: disk on fire"));
}

TEST(MemberText, FindsTheLastMemberAndToleratesOtherShapes) {
  // With a repeated member the last one wins. Whitespace around members is allowed. Non-objects
  // and cut-off text give nullopt.
  EXPECT_EQ(member_text(R"({"a":1,"b":{"c":[1,2]},"a":"x"})", "a"), R"("x")");
  EXPECT_EQ(member_text(R"( { "b" : {"c":[1,2]} } )", "b"), R"({"c":[1,2]})");
  EXPECT_EQ(member_text("[1,2]", "a"), std::nullopt);
  EXPECT_EQ(member_text("null", "a"), std::nullopt);
  EXPECT_EQ(member_text("{\"a\":", "a"), std::nullopt);
  // A channel reference must have digits after the "__CHANNEL__:" prefix and nothing else, so both
  // the empty and the "1x" forms are refused.
  EXPECT_EQ(parse_channel_reference("__CHANNEL__:12"), 12u);
  EXPECT_EQ(parse_channel_reference("__CHANNEL__:"), std::nullopt);
  EXPECT_EQ(parse_channel_reference("__CHANNEL__:1x"), std::nullopt);
}

}  // namespace
}  // namespace vyk::bridge

// The program's own table: the twelve synchronous commands of the shell and
// of the rig telemetry, and the asynchronous commands of the web service.
#include "app/app_state.hpp"
#include "commands/command_table.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"

namespace vyk::bridge {
namespace {

// The answer of a call that may come from another thread (a lane); the
// deadline only guards against a hang.
std::optional<Answer> answer_of(Dispatcher& d, std::string name, std::string args) {
  // The promise sits in a shared_ptr so the responder's copy stays valid if the answer comes after
  // this function has returned on a timeout.
  auto answer = std::make_shared<std::promise<Answer>>();
  auto answered = answer->get_future();
  d.dispatch(
      CommandCall{std::move(name), std::move(args), [answer](Answer a) { answer->set_value(std::move(a)); }, {}});
  // The 120 s wait only guards against a hang; nullopt tells the caller that no answer came.
  if (answered.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return std::nullopt;
  return answered.get();
}

TEST(ProgramCommandTable, RegistersExactlyTheCommandsThePageIsGenerated) {
  testing::FakeLaunchAtLogin launch;
  testing::TempDir folder;
  platform::ManualClock clock;
  app::AppState state({.service = {"http://127.0.0.1:9", "rig-test", "key"}}, folder.path(), clock);
  state.orvan_client = app::make_orvan_client(state.config, folder.path(), state.runtime.http());
  Dispatcher d;
  // Registers the whole table on a real AppState. launch and state.ui_frame_rate are checked later
  // to prove that no body ran during the missing-key calls.
  commands::add_program_commands(d, launch, state);
  std::set<std::string_view> registered;
  // names() must not list a command twice; insert returns false on a duplicate.
  for (std::string_view name : d.names()) EXPECT_TRUE(registered.insert(name).second) << name << " added twice";
  std::set<std::string_view> declared;
  for (const auto& command : commands::command_records()) {
    EXPECT_TRUE(declared.insert(command.name).second) << command.name << " declared twice";
  }
  // Every registered command has a record and every record is registered.
  EXPECT_EQ(registered, declared);
  // "get_rig" is a prefix of registered names but is not itself known.
  EXPECT_FALSE(d.knows("get_rig"));

  // The records' keys are the ones the page sends, in the order they are read.
  const std::map<std::string_view, std::vector<std::string_view>> page_keys = {
      {"get_history_daily", {"days"}},        {"update_user_settings", {"settings"}},
      {"set_launch_on_startup", {"enabled"}}, {"report_frontend_error", {"message", "detail"}},
      {"report_ui_fps", {"fps", "lowMode"}},  {"login", {"email", "password"}},
      {"request_password_reset", {"email"}},  {"vitals_chat", {"messages", "vitals", "onEvent"}},
  };
  for (const auto& command : commands::command_records()) {
    std::vector<std::string_view> keys;
    for (std::size_t k = 0; k < command.arity(); ++k) keys.push_back(command.arguments[k].key);
    const auto expected = page_keys.find(command.name);
    // Commands missing from page_keys must take no arguments at all.
    EXPECT_EQ(keys, expected == page_keys.end() ? std::vector<std::string_view>{} : expected->second) << command.name;
  }

  // Each command reads exactly its record's keys, in the record's order:
  // with every key before the k-th given and the k-th missing, the call is
  // refused naming the k-th key, and no body runs.
  const std::map<std::string_view, std::string> valid = {
      {"email", R"("a@b.example")"},
      {"password", R"("pw")"},
      {"fps", "60"},
      {"lowMode", "false"},
      {"message", R"("m")"},
      {"detail", R"("d")"},
      {"settings", "{}"},
      {"enabled", "true"},
      {"days", "30"},
      {"messages", "[]"},
      {"vitals", "{}"},
      {"onEvent", R"("__CHANNEL__:1")"},
  };
  for (const auto& command : commands::command_records()) {
    std::string args = "{";
    for (std::size_t k = 0; k < command.arity(); ++k) {
      const std::string_view key = command.arguments[k].key;
      const auto missing = answer_of(d, std::string(command.name), args + "}");
      ASSERT_TRUE(missing.has_value()) << command.name << " without " << key;
      EXPECT_EQ(*missing, Answer::reject(invalid_args_text(
                              command.name, key,
                              "command " + std::string(command.name) + " missing required key " + std::string(key))))
          << command.name;
      ASSERT_TRUE(valid.contains(key)) << key;
      // The first member needs no comma before it; later members do.
      args += (k == 0 ? "\"" : ",\"") + std::string(key) + "\":" + valid.at(key);
    }
  }
  // set_launch_on_startup never got past its argument check, so the launch-at-login fake saw no
  // call.
  EXPECT_EQ(launch.calls, std::vector<std::string>{});
  EXPECT_EQ(state.ui_frame_rate.last(), std::nullopt);

  // report_ui_fps keeps a rate only when both arguments are right.
  EXPECT_EQ(call(d, "report_ui_fps", R"({"fps":"61","lowMode":false})").answers.at(0).ok, false);
  EXPECT_EQ(call(d, "report_ui_fps", R"({"fps":61})").answers.at(0).ok, false);
  EXPECT_EQ(state.ui_frame_rate.last(), std::nullopt);
  EXPECT_EQ(call(d, "report_ui_fps", R"({"fps":61,"lowMode":false})").answers.at(0), Answer::null());
  EXPECT_EQ(state.ui_frame_rate.last(), 61.0);
}

}  // namespace
}  // namespace vyk::bridge
