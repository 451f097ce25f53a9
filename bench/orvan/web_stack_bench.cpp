// The HTTP stack under load, against the stand-in service in a child process
// (so that its sockets are not counted as the program's):
//  1. the largest gap between two events of a streamed chat answer, alone
//     and while a 14 MiB JSON reply is read and parsed beside it, in rounds
//     that take turns (alone, beside, alone, ...) so both sides see the same
//     load; the medians, their ratio and each side's spread;
//  2. 3,000 requests started at once: the most descriptors the program held
//     meanwhile, against its count before and the connection cap;
//  3. requests with a 1 s deadline queued behind a host's connections, all
//     held by the service: how long past its deadline each ended, and why;
//  4. a chat answer whose error line is followed by a stall: how long after
//     the error event the call ended.
// Usage: web_stack_bench [--lines N] [--line-delay-ms M] [--rounds R]
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/task_runtime.hpp"
#include "fake_service/fake_orvan.hpp"
#include "json/record.hpp"
#include "orvan/chat_stream.hpp"
#include "orvan/process_usage.hpp"

namespace vyk {
namespace {

using Clock = std::chrono::steady_clock;

std::string start_service() {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    fake::FakeOrvan server;
    const int port = server.port();
    if (::write(pipe_fds[1], &port, sizeof port) != sizeof port) _exit(1);
    for (;;) ::pause();
  }
  ::close(pipe_fds[1]);
  int port = 0;
  if (::read(pipe_fds[0], &port, sizeof port) != sizeof port) std::abort();
  ::close(pipe_fds[0]);
  return "http://127.0.0.1:" + std::to_string(port);
}

orvan::HttpRequest get(const std::string& url) {
  orvan::HttpRequest request;
  request.url = url;
  request.deadline = std::chrono::minutes(10);
  return request;
}

void script(orvan::HttpStack& http, const std::string& service, const std::string& json) {
  orvan::HttpRequest request = get(service + "/__fake/script");
  request.method = "POST";
  request.json_body = json;
  if (http.send(std::move(request)).status != 200) {
    std::fprintf(stderr, "scripting the service failed\n");
    std::exit(1);
  }
}

// A chat answer of `lines` delta lines, `delay_ms` apart.
std::string chat_script(int lines, int delay_ms) {
  std::string chunks = "[";
  for (int i = 0; i < lines; ++i) {
    if (i > 0) chunks += ",";
    chunks += R"("{\"type\":\"delta\",\"text\":\"word )" + std::to_string(i) + R"( \"}\n")";
  }
  chunks += R"(,"{\"type\":\"done\",\"remaining\":5}\n"])";
  return R"({"method":"GET","path":"/chat","chunks":)" + chunks + R"(,"chunkDelayMs":)" + std::to_string(delay_ms) +
         "}";
}

// A JSON array of 14 MiB of small objects.
std::string large_json() {
  std::string body = "[";
  while (body.size() < (std::size_t{14} << 20) - 64) body += R"({"rank":1,"display_name":"someone","total":12.5},)";
  body.back() = ']';
  return body;
}

struct StreamRun {
  double largest_gap_ms = 0;
  std::size_t events = 0;
};

// Streams the chat answer and measures the gaps between its events; with a
// `large_script`, the 14 MiB reply it scripts is fetched and parsed at the
// same time.
StreamRun stream(orvan::HttpStack& http, const std::string& service, int lines, int delay_ms,
                 const std::string* large_script) {
  script(http, service, chat_script(lines, delay_ms));
  std::promise<void> large_done;
  if (large_script != nullptr) {
    script(http, service, *large_script);
    http.start(get(service + "/large"), [&](orvan::HttpResponse response) {
      auto parsed = json::parse(response.body);
      if (!parsed) std::fprintf(stderr, "the large reply did not parse\n");
      large_done.set_value();
    });
  } else {
    large_done.set_value();
  }
  StreamRun run;
  std::mutex mutex;
  Clock::time_point last{};
  auto reader = std::make_shared<orvan::ChatStreamReader>([&](const records::VitalsChatEvent&) {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    if (run.events > 0) {
      run.largest_gap_ms = std::max(run.largest_gap_ms, std::chrono::duration<double, std::milli>(now - last).count());
    }
    last = now;
    ++run.events;
  });
  orvan::HttpRequest request = get(service + "/chat");
  request.on_body = [reader](std::string_view chunk) { return reader->feed(chunk); };
  std::promise<void> ended;
  http.start(std::move(request), [&, reader](const orvan::HttpResponse&) {
    reader->end_of_stream();
    ended.set_value();
  });
  ended.get_future().wait();
  large_done.get_future().wait();
  return run;
}

struct Spread {
  double median = 0;
  double least = 0;
  double most = 0;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

void chat_gaps(orvan::HttpStack& http, const std::string& service, int lines, int delay_ms, int rounds) {
  const std::string large_script =
      R"({"method":"GET","path":"/large","body":)" + json::to_text(json::Value(large_json())) + "}";
  std::vector<double> alone;
  std::vector<double> beside;
  for (int round = 1; round <= rounds; ++round) {
    const StreamRun without = stream(http, service, lines, delay_ms, nullptr);
    const StreamRun with = stream(http, service, lines, delay_ms, &large_script);
    std::printf(
        "round %d                  largest gap %.1f ms alone (%zu events), %.1f ms beside a 14 MiB reply (%zu)\n",
        round, without.largest_gap_ms, without.events, with.largest_gap_ms, with.events);
    alone.push_back(without.largest_gap_ms);
    beside.push_back(with.largest_gap_ms);
  }
  const Spread a = spread_of(alone);
  const Spread b = spread_of(beside);
  std::printf("chat stream alone        largest gap: median %.1f ms (%.1f-%.1f)\n", a.median, a.least, a.most);
  std::printf("beside a 14 MiB reply    largest gap: median %.1f ms (%.1f-%.1f), %.2fx the median alone\n", b.median,
              b.least, b.most, b.median / a.median);
}

void many_requests(orvan::HttpStack& http, const std::string& service, std::size_t count) {
  // The first connections' worth stall until the service is told; the rest wait on the cap.
  script(http, service,
         R"({"method":"GET","path":"/many","delayMs":200,"times":)" + std::to_string(orvan::kMaxHostConnections) + "}");
  const std::size_t before = bench::open_descriptors();
  std::atomic<std::size_t> answered{0};
  std::atomic<std::size_t> ok{0};
  std::promise<void> all;
  const auto started = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    http.start(get(service + "/many"), [&](const orvan::HttpResponse& response) {
      if (response.sent()) ++ok;
      if (++answered == count) all.set_value();
    });
  }
  std::size_t most = before;
  auto finished = all.get_future();
  while (finished.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    most = std::max(most, bench::open_descriptors());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("%zu requests at once      all answered in %.2f s (%zu with a reply)\n", count, seconds, ok.load());
  std::printf("open descriptors         %zu before, at most %zu meanwhile (cap %ld connections, %ld per host)\n",
              before, most, orvan::kMaxConnections, orvan::kMaxHostConnections);
}

// Posts a control command (reset, release) to the stand-in service.
void control(orvan::HttpStack& http, const std::string& service, const std::string& command) {
  orvan::HttpRequest request = get(service + "/__fake/" + command);
  request.method = "POST";
  http.send(std::move(request));
}

std::size_t service_connections(orvan::HttpStack& http, const std::string& service) {
  const auto reply = http.send(get(service + "/__fake/connections"));
  const auto parsed = json::parse(reply.body);
  if (!parsed || !parsed->is_object()) return 0;
  const json::Value* count = parsed->find("connections");
  return count != nullptr && count->is_number() ? static_cast<std::size_t>(count->as_double()) : 0;
}

void queued_deadlines(orvan::HttpStack& http, const std::string& service, int count) {
  orvan::HttpStack controls;  // a stack of its own: the bench's connections to the service are all held
  control(controls, service, "reset");
  script(
      controls, service,
      R"({"method":"GET","path":"/held","stallHead":true,"times":)" + std::to_string(orvan::kMaxHostConnections) + "}");
  std::promise<void> held_over;
  std::atomic<long> held_left{orvan::kMaxHostConnections};
  for (long i = 0; i < orvan::kMaxHostConnections; ++i) {
    http.start(get(service + "/held"), [&](const orvan::HttpResponse&) {
      if (--held_left == 0) held_over.set_value();
    });
  }
  while (service_connections(controls, service) < static_cast<std::size_t>(orvan::kMaxHostConnections)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  constexpr auto kDeadline = std::chrono::seconds(1);
  std::mutex mutex;
  std::vector<double> late_ms;
  std::string text;
  std::promise<void> all_over;
  for (int i = 0; i < count; ++i) {
    orvan::HttpRequest request = get(service + "/queued");
    request.deadline = kDeadline;
    const auto due = Clock::now() + kDeadline;
    http.start(std::move(request), [&, due](const orvan::HttpResponse& response) {
      std::lock_guard lock(mutex);
      late_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
      text = response.error;
      if (late_ms.size() == static_cast<std::size_t>(count)) all_over.set_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  all_over.get_future().wait();
  const Spread late = spread_of(late_ms);
  std::printf("%d queued behind %ld held ended past their 1 s deadline by: median %.1f ms (%.1f-%.1f)\n", count,
              orvan::kMaxHostConnections, late.median, late.least, late.most);
  std::printf("their text               %s\n", text.c_str());
  control(controls, service, "release");
  held_over.get_future().wait();
}

void chat_error_then_stall(orvan::HttpStack& http, const std::string& service, int rounds) {
  orvan::HttpStack controls;
  std::vector<double> after_error_ms;
  for (int round = 0; round < rounds; ++round) {
    script(controls, service,
           R"({"method":"GET","path":"/chat-error","chunks":["{\"type\":\"delta\",\"text\":\"a\"}\n",)"
           R"("{\"type\":\"error\",\"message\":\"busy\"}\n"],"stallAfterChunks":true})");
    std::mutex mutex;
    Clock::time_point error_at{};
    auto reader = std::make_shared<orvan::ChatStreamReader>([&](const records::VitalsChatEvent& event) {
      if (!std::holds_alternative<records::VitalsChatEvent::Error>(event.event)) return;
      std::lock_guard lock(mutex);
      error_at = Clock::now();
    });
    orvan::HttpRequest request = get(service + "/chat-error");
    request.on_body = [reader](std::string_view chunk) { return reader->feed(chunk); };
    std::promise<Clock::time_point> ended;
    http.start(std::move(request), [&ended](const orvan::HttpResponse&) { ended.set_value(Clock::now()); });
    const auto end = ended.get_future().get();
    control(controls, service, "release");
    std::lock_guard lock(mutex);
    after_error_ms.push_back(std::chrono::duration<double, std::milli>(end - error_at).count());
  }
  const Spread after = spread_of(after_error_ms);
  std::printf("chat error, then a stall the call ended after the error event: median %.1f ms (%.1f-%.1f), %d rounds\n",
              after.median, after.least, after.most, rounds);
}

}  // namespace
}  // namespace vyk

int main(int argc, char** argv) {
  using namespace vyk;
  int lines = 400;
  int delay_ms = 5;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--lines") lines = std::stoi(argv[i + 1]);
    if (arg == "--line-delay-ms") delay_ms = std::stoi(argv[i + 1]);
    if (arg == "--rounds") rounds = std::max(1, std::stoi(argv[i + 1]));
  }
  const std::string service = start_service();
  app::TaskRuntime runtime;  // the program's lanes and stack
  orvan::HttpStack& http = runtime.http();

  chat_gaps(http, service, lines, delay_ms, rounds);
  many_requests(http, service, 3000);
  queued_deadlines(http, service, 20);
  chat_error_then_stall(http, service, rounds);
  std::fflush(stdout);
  _exit(0);
}
