// The heartbeat over a long run: N beats (default 12,000) at a short period
// (default 50 ms) with the real readers against a loopback service. Prints
// the drift of the last beat against the schedule, the latest any beat came,
// and the open descriptors and private memory after the first and the last
// beat. The stand-in service (fake_orvan) runs in a child process, so its
// memory does not count.
//
//   heartbeat_soak [--beats N] [--period-ms M]
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string_view>

#include "app/heartbeat_start.hpp"
#include "app/task_runtime.hpp"
#include "fake_service/fake_orvan.hpp"
#include "orvan/soak_support.hpp"
#include "system/process_start.hpp"

namespace {

using namespace vyk;
using Instant = std::chrono::steady_clock::time_point;

// How late each beat's send came against its tick on the grid
// (start + k × period).
class Lateness {
 public:
  void start(Instant start, std::chrono::nanoseconds period) {
    start_ = start;
    period_ = period;
  }
  // Called at each send, one at a time.
  void sent() {
    ++beats_;
    const std::chrono::nanoseconds late =
        std::chrono::steady_clock::now() - (start_ + static_cast<std::int64_t>(beats_) * period_);
    std::lock_guard lock(mutex_);
    last_late_ = late;
    max_late_ = std::max(max_late_, late);
  }
  std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds> figures() {
    std::lock_guard lock(mutex_);
    return {last_late_, max_late_};
  }

 private:
  Instant start_;
  std::chrono::nanoseconds period_{0};
  std::uint64_t beats_ = 0;
  std::mutex mutex_;
  std::chrono::nanoseconds last_late_{0};
  std::chrono::nanoseconds max_late_{0};
};

unsigned long number(std::string_view text) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) {
    std::fputs("usage: heartbeat_soak [--beats N] [--period-ms M]\n", stderr);
    std::exit(2);
  }
  return value;
}

// The program's sender, counting what came of each POST.
orvan::HeartbeatSender counting_sender(orvan::HttpStack& http, Lateness& lateness, std::atomic<std::uint64_t>& ok,
                                       std::atomic<std::uint64_t>& failed) {
  return [&http, &lateness, &ok, &failed](std::string_view base_url, std::string_view api_key,
                                          const records::HeartbeatPayload& payload, std::function<void()> replied) {
    lateness.sent();
    http.start(orvan::heartbeat_request(base_url, api_key, payload),
               [&ok, &failed, replied = std::move(replied)](const orvan::HttpResponse& response) {
                 ++(orvan::heartbeat_outcome(response) == "heartbeat ok" ? ok : failed);
                 replied();
               });
  };
}

// Starts the loopback service in a child process that ends with this one;
// its base URL.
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

double ms(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long beats = 12'000;
  unsigned long period_ms = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--beats") {
      beats = number(argv[i + 1]);
    } else if (arg == "--period-ms") {
      period_ms = number(argv[i + 1]);
    }
  }

  const std::string service = start_service();
  bench::use_scratch_data_home();
  system::mark_process_start();
  const config::ServiceConfig config{service, "soak-rig", fake::kBuiltinHeartbeatKey};
  app::AppState& state = app::create_app_state(config::load_program_config());
  state.telemetry.start(state.runtime.timer());
  state.telemetry.prime();
  state.telemetry.wait_for_queued_sources();
  std::atomic<std::uint64_t> ok{0};
  std::atomic<std::uint64_t> failed{0};

  app::TaskRuntime& runtime = state.runtime;
  runtime.start_scheduler();
  Lateness lateness;

  struct Figures {
    std::size_t fds = 0;
    std::uint64_t private_kib = 0;
  } first, last;
  std::promise<void> done;
  orvan::HeartbeatOptions options{std::chrono::milliseconds(period_ms), [&](std::uint64_t beat) {
                                    if (beat == 1) first = {bench::open_descriptors(), bench::private_kib()};
                                    if (beat == beats) {
                                      last = {bench::open_descriptors(), bench::private_kib()};
                                      done.set_value();
                                    }
                                  }};
  const auto started = std::chrono::steady_clock::now();
  lateness.start(started, std::chrono::milliseconds(period_ms));
  app::schedule_heartbeat(
      runtime.scheduler(), runtime.service_lane(), bench::soak_sources(state, config),
      [&] { return counting_sender(runtime.http(), lateness, ok, failed); }, options);
  done.get_future().wait();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto [last_late, max_late] = lateness.figures();

  std::printf("beats sent               %lu at %lu ms in %.1f s: %llu answered 2xx, %llu failed\n", beats, period_ms,
              std::chrono::duration<double>(elapsed).count(), static_cast<unsigned long long>(ok.load()),
              static_cast<unsigned long long>(failed.load()));
  std::printf("last beat against grid   %.3f ms late (latest of all: %.3f ms)\n", ms(last_late), ms(max_late));
  std::printf("open descriptors         %zu after beat 1, %zu after beat %lu\n", first.fds, last.fds, beats);
  std::printf("private memory           %llu KiB after beat 1, %llu KiB after beat %lu (%+lld KiB)\n",
              static_cast<unsigned long long>(first.private_kib), static_cast<unsigned long long>(last.private_kib),
              beats, static_cast<long long>(last.private_kib) - static_cast<long long>(first.private_kib));
  std::fflush(stdout);
  _exit(0);
}
