// The heartbeat's schedule on the program's scheduler: on a manual clock for
// the exact grid, and on the real runtime against the stand-in service.
#include "app/heartbeat_start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>

#include "fake_service/fake_orvan.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace vyk::app {
namespace {

using namespace std::chrono_literals;
using Instant = platform::Clock::Instant;
using orvan::HeartbeatSender;
using orvan::HeartbeatSources;
using testing::LogCapture;

// Time moves only when the test says so, or when a beat takes time. Beats
// run at once on the scheduler's caller.
struct ManualDriver {
  platform::ManualClock clock;
  const Instant start = clock.now();
  Scheduler scheduler{clock};

  // Runs every tick that falls due up to `until`, in order.
  void run_until(Instant until) {
    while (auto next = scheduler.run_due()) {
      if (*next > until) break;
      clock.advance(*next - clock.now());
    }
    if (clock.now() < until) clock.advance(until - clock.now());
  }
  Instant now() const { return clock.now(); }
  void spend(std::chrono::nanoseconds duration) { clock.advance(duration); }
  bool waiting() { return scheduler.run_due().has_value(); }
};

// Records each send with the instant it was made; a send may take time,
// throw, or leave its reply to the test (held).
class RecordingSender {
 public:
  struct Sent {
    std::string url;
    std::string key;
    std::string body;
    Instant at;
  };

  explicit RecordingSender(ManualDriver& driver) : driver_(driver) {}

  void operator()(std::string_view base_url, std::string_view api_key, const records::HeartbeatPayload& payload,
                  std::function<void()> replied) {
    const auto number = sent.size() + 1;
    sent.push_back({orvan::heartbeat_url(base_url), std::string(api_key), json::to_compact(payload), driver_.now()});
    if (number == throw_on) throw std::runtime_error("socket exploded");
    if (number == slow_beat) driver_.spend(slow_for);
    if (number == held_beat) {
      held_reply = std::move(replied);
      return;
    }
    replied();
  }

  std::vector<Instant> at() const {
    std::vector<Instant> out;
    for (const auto& s : sent) out.push_back(s.at);
    return out;
  }

  std::vector<Sent> sent;
  std::size_t slow_beat = 0;
  std::chrono::nanoseconds slow_for{};
  std::size_t throw_on = 0;
  std::size_t held_beat = 0;  // its reply comes when the test calls held_reply
  std::function<void()> held_reply;

 private:
  ManualDriver& driver_;
};

orvan::HeartbeatReaders quiet_readers() {
  return {[] { return records::GpuInfo{}; },
          [] { return std::vector<system::GpuTelemetry>{}; },
          [] { return std::string("rig-01"); },
          [] { return std::optional<double>(); },
          [] { return 5.0; },
          [] { return platform::MemoryStatus{}; },
          [] { return std::uint64_t{0}; },
          [] { return std::optional<double>(); }};
}

struct Harness {
  std::unique_ptr<ManualDriver> driver = std::make_unique<ManualDriver>();
  std::unique_ptr<RecordingSender> http = std::make_unique<RecordingSender>(*driver);
  config::ServiceConfig config{"http://service.test/", "rig-abc", "key"};
  std::optional<std::string> user;
  std::uint64_t since_service = 7199;

  explicit Harness(bool config_set = true, std::chrono::seconds period = 60s) {
    HeartbeatSources sources{
        [this, config_set]() -> const config::ServiceConfig& {
          if (!config_set) throw std::logic_error("config not initialized — call init() first");
          return config;
        },
        [this] { return user; },
        [this] { return since_service; },
        quiet_readers(),
    };
    RecordingSender& recorder = *http;
    schedule_heartbeat(
        driver->scheduler, [](std::function<void()> beat) { beat(); }, std::move(sources),
        [&recorder] {
          return HeartbeatSender(
              [&recorder](std::string_view base_url, std::string_view api_key, const records::HeartbeatPayload& payload,
                          std::function<void()> replied) { recorder(base_url, api_key, payload, std::move(replied)); });
        },
        {period, nullptr});
  }
};

TEST(HeartbeatTask, FirstBeatComesOnePeriodAfterTheStartThenEveryPeriod) {
  Harness h;
  h.driver->run_until(h.driver->start + 59s);
  EXPECT_TRUE(h.http->sent.empty());

  h.driver->run_until(h.driver->start + 185s);

  const auto s = h.driver->start;
  EXPECT_EQ(h.http->at(), (std::vector<Instant>{s + 60s, s + 120s, s + 180s}));
  ASSERT_FALSE(h.http->sent.empty());
  const auto& request = h.http->sent.front();
  EXPECT_EQ(request.url, "http://service.test/api/vyk-zelt/heartbeat");
  EXPECT_EQ(request.key, "key");
  EXPECT_NE(request.body.find(R"("rig_id":"rig-abc",)"), std::string::npos);
  EXPECT_NE(request.body.find(R"("hours_since_last_service":1,)"), std::string::npos);
}

TEST(HeartbeatTask, ASlowBeatDelaysTheMissedTicksButDropsNone) {
  Harness h;
  h.http->slow_beat = 2;
  h.http->slow_for = 210s;  // the second beat ends at 330 s, past the ticks of 180, 240 and 300 s

  h.driver->run_until(h.driver->start + 400s);

  const auto s = h.driver->start;
  EXPECT_EQ(h.http->at(), (std::vector<Instant>{s + 60s, s + 120s, s + 330s, s + 330s, s + 330s, s + 360s}));
}

// One beat at a time, whenever its request ends: at a 10 s period, beat 2
// (at 20 s) has its reply 2.5 periods later, at 45 s; beats 3 and 4 (due at
// 30 and 40 s) go right after it, then the beats are back on the grid. A
// request that never hears back ends at its deadline in the HTTP stack,
// which is the same case for the schedule.
TEST(HeartbeatTask, TheNextBeatWaitsUntilTheBeatsRequestHasEnded) {
  Harness h(true, 10s);
  const auto s = h.driver->start;
  h.http->held_beat = 2;
  h.driver->run_until(s + 45s);
  EXPECT_EQ(h.http->sent.size(), 2u) << "no beat while beat 2 waits";
  ASSERT_TRUE(h.http->held_reply);
  h.http->held_reply();
  h.driver->run_until(s + 65s);

  EXPECT_EQ(h.http->at(), (std::vector<Instant>{s + 10s, s + 20s, s + 45s, s + 45s, s + 50s, s + 60s}));
}

TEST(HeartbeatTask, EachBeatCarriesTheUserSignedInAtThatMoment) {
  Harness h;
  h.driver->run_until(h.driver->start + 60s);
  h.user = "u_7";
  h.driver->run_until(h.driver->start + 120s);
  h.user.reset();
  h.driver->run_until(h.driver->start + 180s);

  ASSERT_EQ(h.http->sent.size(), 3u);
  EXPECT_NE(h.http->sent[0].body.find(R"("user_id":null,)"), std::string::npos);
  EXPECT_NE(h.http->sent[1].body.find(R"("user_id":"u_7",)"), std::string::npos);
  EXPECT_NE(h.http->sent[2].body.find(R"("user_id":null,)"), std::string::npos);
}

TEST(HeartbeatTask, ABeatThatThrowsIsLoggedAndTheNextOneComes) {
  LogCapture log;
  Harness h;
  h.http->throw_on = 1;

  h.driver->run_until(h.driver->start + 120s);

  EXPECT_EQ(h.http->sent.size(), 2u);
  EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>{"heartbeat failed: socket exploded"});
}

TEST(HeartbeatTask, WithoutConfigurationTheTaskEndsBeforeItsFirstBeat) {
  LogCapture log;
  Harness h(false);

  h.driver->run_until(h.driver->start + 600s);

  EXPECT_TRUE(h.http->sent.empty());
  EXPECT_FALSE(h.driver->waiting());
  EXPECT_EQ(log.messages("ERROR"),
            std::vector<std::string>{"heartbeat task failed: config not initialized — call init() first"});
}

// The real scheduler, service lane and HTTP stack against the stand-in service
// at a 500 ms period. Beat 2 stalls into a 3 s deadline and the next beats
// wait for it; beats 3 to 5 are refused, fail on the service and are
// redirected. Only what a busy machine cannot change is checked here: what
// came of each beat, in the order of the beats (a beat is over once its
// outcome is logged), and that no beat comes before its tick; the exact
// schedule is checked above.
TEST(HeartbeatTask, OnTheRuntimeEachOutcomeIsLoggedAndTheBeatsKeepTheGrid) {
  constexpr auto kPeriod = 500ms;
  constexpr auto kDeadline = 3000ms;
  fake::FakeOrvan service;
  service.set_heartbeat_key("key");
  for (const fake::ScriptedReply& reply : std::initializer_list<fake::ScriptedReply>{
           {.status = 204},
           {.stall_head = true},
           {.status = 401},
           {.status = 503},
           {.status = 307, .redirect_to = service.url() + "/elsewhere"},
       }) {
    service.script("POST", fake::kHeartbeatPath, reply);
  }
  config::ServiceConfig config{service.url(), "rig-abc", "key"};
  LogCapture log;

  auto runtime = std::make_unique<TaskRuntime>(2);
  runtime->start_scheduler();
  std::atomic<std::uint64_t> beats{0};

  HeartbeatSources sources{[&]() -> const config::ServiceConfig& { return config; },
                           [] { return std::optional<std::string>(); }, [] { return std::uint64_t{0}; },
                           quiet_readers()};
  orvan::HeartbeatOptions options{kPeriod, [&](std::uint64_t n) { beats = n; }};
  const auto spawned = std::chrono::steady_clock::now();
  schedule_heartbeat(
      runtime->scheduler(), runtime->service_lane(), std::move(sources),
      [&http = runtime->http()] { return orvan::make_plain_heartbeat_sender(http, kDeadline); }, options);

  // The deadlines only guard against a hang.
  std::vector<std::string> outcomes;
  const bool arrived = service.wait_for_requests(fake::kHeartbeatPath, 7, 120s);
  testing::wait_until([&] {
    outcomes = log.messages("DEBUG");
    return outcomes.size() >= 7 && beats.load() >= 7;
  });
  runtime.reset();
  ASSERT_TRUE(arrived);
  ASSERT_GE(outcomes.size(), 7u);
  outcomes.resize(7);
  EXPECT_TRUE(outcomes[1].starts_with("heartbeat failed: ") && outcomes[1].find("timed out") != std::string::npos)
      << "the stalled beat's line comes before the next beat: " << outcomes[1];
  outcomes[1] = "(timed out)";
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "heartbeat ok", "(timed out)", "heartbeat rejected: HTTP 401 Unauthorized",
                          "heartbeat rejected: HTTP 503 Service Unavailable",
                          "heartbeat rejected: HTTP 307 Temporary Redirect", "heartbeat ok", "heartbeat ok"}));
  EXPECT_TRUE(service.requests_to("/elsewhere").empty());

  const auto received = service.requests_to(fake::kHeartbeatPath);
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_GE(received[k].at, spawned + (k + 1) * kPeriod) << "beat " << k + 1 << " came before its tick";
  }
}

// A stack of one connection, which another request holds: every beat waits
// for that connection and runs out of time there. Beats never overlap
// whatever the stack does: one beat in flight at a time, beside the held
// request only, and each beat's failure is logged before the next beat goes
// out. The request stays held until the runtime is gone, so no beat can ever
// have the connection, however late one comes.
TEST(HeartbeatTask, OnAStackWhoseOneConnectionIsHeldOneBeatAtATime) {
  constexpr auto kDeadline = 300ms;
  constexpr std::uint64_t kBeats = 4;
  fake::FakeOrvan service;  // first: its destructor releases the stall
  fake::ScriptedReply stalled;
  stalled.stall_head = true;
  service.script("GET", "/held", stalled);

  // What the runtime's tasks use lives longer than the runtime, also when an
  // assertion ends the test early.
  LogCapture log;
  struct Beat {
    std::size_t exchanges_before = 0;  // in flight on the stack when it went out
    std::size_t lines_before = 0;      // outcome lines logged when it went out
  };
  std::mutex mutex;
  std::vector<Beat> sent;
  std::atomic<int> beats_in_flight{0};
  std::atomic<int> most_beats_in_flight{0};
  std::atomic<std::uint64_t> beats{0};
  std::promise<orvan::HttpResponse> held;
  config::ServiceConfig config{service.url(), "rig-abc", "key"};

  orvan::HttpStackOptions one_connection;
  one_connection.max_connections = 1;
  one_connection.max_host_connections = 1;
  auto runtime = std::make_unique<TaskRuntime>(2, one_connection);
  runtime->start_scheduler();
  orvan::HttpStack& http = runtime->http();

  orvan::HttpRequest hold;
  hold.url = service.url() + "/held";
  hold.deadline = 10min;
  std::future<orvan::HttpResponse> held_outcome = held.get_future();
  http.start(std::move(hold), [&held](orvan::HttpResponse response) { held.set_value(std::move(response)); });
  ASSERT_TRUE(service.wait_for_requests("/held", 1, 60s));

  HeartbeatSources sources{[&]() -> const config::ServiceConfig& { return config; },
                           [] { return std::optional<std::string>(); }, [] { return std::uint64_t{0}; },
                           quiet_readers()};
  schedule_heartbeat(
      runtime->scheduler(), runtime->service_lane(), std::move(sources),
      [&] {
        return HeartbeatSender([&, plain = orvan::make_plain_heartbeat_sender(http, kDeadline)](
                                   std::string_view base_url, std::string_view api_key,
                                   const records::HeartbeatPayload& payload, std::function<void()> over) {
          const int now_in_flight = ++beats_in_flight;
          int most = most_beats_in_flight.load();
          while (now_in_flight > most && !most_beats_in_flight.compare_exchange_weak(most, now_in_flight)) {
          }
          {
            std::lock_guard lock(mutex);
            sent.push_back({http.in_flight(), log.messages("DEBUG").size()});
          }
          plain(base_url, api_key, payload, [&beats_in_flight, over = std::move(over)] {
            --beats_in_flight;
            over();
          });
        });
      },
      {100ms, [&](std::uint64_t n) { beats = n; }});

  // The guard only guards against a hang.
  ASSERT_TRUE(testing::wait_until([&] { return beats.load() >= kBeats; }));
  runtime->scheduler().stop();
  const auto outcomes = log.messages("DEBUG");
  std::vector<Beat> first;
  {
    std::lock_guard lock(mutex);
    first.assign(sent.begin(), sent.begin() + kBeats);
  }
  runtime.reset();

  // The runtime's end stopped the stack and ran the callbacks it handed over.
  ASSERT_EQ(held_outcome.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(held_outcome.get().error, "the HTTP stack stopped") << "the request held the connection to the end";
  EXPECT_EQ(most_beats_in_flight.load(), 1);
  for (std::size_t k = 0; k < kBeats; ++k) {
    EXPECT_EQ(first[k].exchanges_before, 1u) << "beat " << k + 1 << " went out beside the held request only";
    EXPECT_EQ(first[k].lines_before, k) << "beat " << k + 1 << " went out after every earlier beat's line";
  }
  ASSERT_GE(outcomes.size(), kBeats);
  const std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
  for (std::size_t k = 0; k < kBeats; ++k) {
    EXPECT_EQ(outcomes[k], "heartbeat failed: no connection to " + origin + " came free within 0.3 s");
  }
  EXPECT_TRUE(service.requests_to(fake::kHeartbeatPath).empty()) << "no beat got the held connection";
}

}  // namespace
}  // namespace vyk::app
