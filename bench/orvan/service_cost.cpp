// The cost of one service command against bare libcurl, for instruction
// and system-call counts that do not depend on the machine's load: run it
// under `valgrind --tool=callgrind` (or `strace -c -f`) twice with
// different counts and divide the difference by the difference in counts.
//
//   service_cost SIDE COMMAND COUNT [THREADS [fake_orvan executable]]
//
// SIDE is `ours` (the command body through the program's client, signed in
// as the demo user), `dispatch` (the same through the dispatcher, all COUNT
// issued at once as service_bench issues them) or `bare` (the same requests through one bare easy handle, with the
// signed-in cookie); COMMAND is `get_balance` or
// `get_referral_summary`. Both sides sign in and make one warm-up call
// before counting, so connections and caches are in place. THREADS (1 by
// default) share the COUNT calls, as service_bench's do; the bare side has
// one handle per thread.
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "bare_get.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/command_table.hpp"
#include "commands/service_commands.hpp"
#include "process_usage.hpp"
#include "service_process.hpp"
#include "waited.hpp"

namespace {

using namespace vyk;

int usage() {
  std::fprintf(
      stderr, "usage: service_cost ours|dispatch|bare get_balance|get_referral_summary COUNT [THREADS [fake_orvan]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string side = argv[1];
  const std::string command = argv[2];
  const int count = std::atoi(argv[3]);
  const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
  const char* exe = argc > 5 ? argv[5] : VYK_FAKE_ORVAN;
  if ((side != "ours" && side != "dispatch" && side != "bare") ||
      (command != "get_balance" && command != "get_referral_summary") || count < 0 || threads < 1) {
    return usage();
  }

  const bench::ServiceProcess service = bench::start_service_process(exe);
  const auto data = std::filesystem::temp_directory_path() / ("vyk-cost-" + std::to_string(::getpid()));
  app::AppState& state = bench::state_against(service, data);
  auto& client = *state.orvan_client;
  std::atomic<int> failed{0};
  // Runs `body` (which makes the count calls), then prints its wall time and
  // this process's processor time per call, saying `how` the calls ran.
  auto measured = [&](const std::string& how, auto body) {
    const double cpu_before = bench::process_cpu_us();
    const auto start = std::chrono::steady_clock::now();
    body();
    const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %s: %d calls %s in %.1f ms, %.1f us of processor time per call\n", side.c_str(), command.c_str(),
                count, how.c_str(), wall_ms, count > 0 ? (bench::process_cpu_us() - cpu_before) / count : 0.0);
  };
  // Runs `call` count times over the threads, each thread first running
  // `setup` and last `finish`.
  auto spread = [&](auto setup, auto call, auto finish) {
    measured("on " + std::to_string(threads) + " threads", [&] {
      std::atomic<int> next{0};
      std::vector<std::thread> workers;
      for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
          auto local = setup();
          while (next++ < count) call(local);
          finish(local);
        });
      }
      for (auto& worker : workers) worker.join();
    });
  };
  if (!bench::sign_in(client)) {
    std::fprintf(stderr, "could not sign in to %s\n", service.url.c_str());
    ++failed;
  } else if (side == "ours") {
    auto once = [&](int) {
      auto answer = bench::answer_of([&](bridge::Reply reply) {
        if (command == "get_balance") return commands::get_balance(client, service.url, std::move(reply));
        commands::get_referral_summary(client, std::move(reply));
      });
      if (!answer.ok) ++failed;
    };
    once(0);  // the warm-up
    spread([] { return 0; }, once, [](int) {});
  } else if (side == "dispatch") {
    bridge::Dispatcher dispatcher;
    commands::add_commands(dispatcher, {.orvan = commands::orvan_services(state)});
    // Issues `calls` at once, as service_bench does, and waits for every answer.
    auto burst = [&](int calls) {
      std::mutex mutex;
      std::condition_variable done;
      int left = calls;
      for (int i = 0; i < calls; ++i) {
        bridge::CommandCall call;
        call.name = command;
        call.args_json = "{}";
        call.respond = [&](bridge::Answer answer) {
          if (!answer.ok) ++failed;
          std::lock_guard lock(mutex);
          if (--left == 0) done.notify_all();
        };
        dispatcher.dispatch(std::move(call));
      }
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return left == 0; });
    };
    burst(1);  // the warm-up
    measured("at once through the dispatcher", [&] { burst(count); });
  } else {
    const std::string cookie = client.cookie_header_for();
    const std::string agent = orvan::default_user_agent();
    std::vector<std::string> urls;
    if (command == "get_balance") {
      urls = {service.url + "/api/vyk-zelt/balance"};
    } else {
      urls = {service.url + "/api/affiliates/leaderboard", service.url + "/api/referrals"};
    }
    auto once = [&](CURL* handle) {
      for (const auto& url : urls) bench::bare_get(handle, url, cookie, agent);
    };
    CURL* warm = curl_easy_init();
    once(warm);  // the warm-up
    curl_easy_cleanup(warm);
    spread([] { return curl_easy_init(); }, once, [](CURL* handle) { curl_easy_cleanup(handle); });
  }
  const int status = failed > 0 ? 1 : 0;
  if (status != 0) std::fprintf(stderr, "a call failed\n");

  ::kill(service.pid, SIGKILL);
  ::waitpid(service.pid, nullptr, 0);
  std::filesystem::remove_all(data);
  std::fflush(stdout);
  _exit(status);
}
