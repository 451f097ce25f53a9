// 1,000 service commands issued at once through the dispatcher (get_balance,
// then get_referral_summary, signed in as the demo user) against fake_orvan
// on loopback, beside the same requests (same cookie and User-Agent) made by
// bare libcurl easy handles from as many threads as the dispatcher's
// blocking pool has. Prints
// throughput, p50 and p99 latency (from the moment all calls are issued to
// each answer), the connections the service saw, and the growth of open
// descriptors and private memory over 10,000 further commands.
//
//   service_bench [fake_orvan executable]
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/task_runtime.hpp"
#include "bare_get.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/service_commands.hpp"
#include "process_usage.hpp"
#include "service_process.hpp"

namespace {

using namespace vyk;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000;
constexpr unsigned kPoolThreads = 4;  // the program's blocking pool

std::string control(const std::string& base, const std::string& path, bool post = false) {
  CURL* handle = curl_easy_init();
  if (post) curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "{}");
  std::string body = bench::bare_get(handle, base + "/__fake/" + path, "");
  curl_easy_cleanup(handle);
  return body;
}

long connections(const std::string& base) {
  std::string body = control(base, "connections");
  auto colon = body.find(':');
  return colon == std::string::npos ? -1 : std::atol(body.c_str() + colon + 1);
}

struct Stats {
  double seconds = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double cpu_us = 0;  // this process's processor time (user + system) per call
};

Stats summarise(std::vector<double> latencies_ms, double seconds) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto at = [&](double q) {
    return latencies_ms[std::min(latencies_ms.size() - 1, std::size_t(q * latencies_ms.size()))];
  };
  return {seconds, at(0.50), at(0.99)};
}

// kCalls commands at once through the dispatcher.
Stats run_dispatcher(bridge::Dispatcher& dispatcher, const std::string& name) {
  std::vector<double> latencies(kCalls);
  std::atomic<int> left{kCalls};
  std::atomic<int> failed{0};
  std::mutex mutex;
  std::condition_variable done;
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    bridge::CommandCall call;
    call.name = name;
    call.args_json = "{}";
    call.respond = [&, i](bridge::Answer answer) {
      if (!answer.ok) ++failed;
      latencies[i] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (--left == 0) {
        std::lock_guard lock(mutex);
        done.notify_all();
      }
    };
    dispatcher.dispatch(std::move(call));
  }
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return left == 0; });
  if (failed > 0) std::fprintf(stderr, "%d %s calls failed\n", failed.load(), name.c_str());
  return summarise(latencies, std::chrono::duration<double>(Clock::now() - start).count());
}

// kCalls calls spread over kPoolThreads threads: each thread makes its own
// caller with `make_caller()` and runs every call it takes through it.
template <typename MakeCaller>
Stats run_on_threads(MakeCaller make_caller) {
  std::vector<double> latencies(kCalls);
  std::atomic<int> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kPoolThreads; ++t) {
    threads.emplace_back([&] {
      auto call = make_caller();
      for (int i = next++; i < kCalls; i = next++) {
        call();
        latencies[i] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return summarise(latencies, std::chrono::duration<double>(Clock::now() - start).count());
}

// The same requests from kPoolThreads threads, each with one easy handle.
Stats run_bare(const std::vector<std::string>& urls, const std::string& cookie, const std::string& agent) {
  return run_on_threads([&] {
    std::shared_ptr<CURL> handle(curl_easy_init(), curl_easy_cleanup);
    return [&urls, &cookie, &agent, handle] {
      for (const auto& url : urls) bench::bare_get(handle.get(), url, cookie, agent);
    };
  });
}

// The same command bodies called straight from kPoolThreads threads, without
// the dispatcher and its pool: splits our side's cost into the client's and
// the dispatcher's.
template <typename Body>
Stats run_direct(Body body) {
  return run_on_threads([&] { return body; });
}

// Each figure's median over the rounds.
Stats median(std::vector<Stats> rounds) {
  auto middle = [&](auto member) {
    std::vector<double> values;
    for (const auto& r : rounds) values.push_back(r.*member);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return {middle(&Stats::seconds), middle(&Stats::p50_ms), middle(&Stats::p99_ms), middle(&Stats::cpu_us)};
}

void print_row(const char* what, const Stats& stats) {
  std::printf("  %-28s %8.0f calls/s   p50 %7.2f ms   p99 %7.2f ms   cpu %5.1f us/call\n", what, kCalls / stats.seconds,
              stats.p50_ms, stats.p99_ms, stats.cpu_us);
}

}  // namespace

int main(int argc, char** argv) {
  const char* exe = argc > 1 ? argv[1] : VYK_FAKE_ORVAN;
  const bench::ServiceProcess service = bench::start_service_process(exe);
  const auto data = std::filesystem::temp_directory_path() / ("vyk-bench-" + std::to_string(::getpid()));
  app::AppState& state = bench::state_against(service, data);
  auto& client = *state.orvan_client;
  if (!client.login("demo@vyk-zelt.example", "orvan-demo")) {
    std::fprintf(stderr, "could not sign in to %s\n", service.url.c_str());
    ::kill(service.pid, SIGKILL);
    return 1;
  }
  const std::string cookie = client.cookie_header_for();
  const std::string agent = client.http().options().user_agent;

  app::TaskRuntime runtime(1, kPoolThreads);
  bridge::Dispatcher dispatcher;
  commands::add_service_commands(dispatcher, state,
                                 [&runtime](std::function<void()> task) { runtime.post_blocking(std::move(task)); });

  const std::vector<std::string> balance = {service.url + "/api/vyk-zelt/balance"};
  const std::vector<std::string> summary = {service.url + "/api/affiliates/leaderboard",
                                            service.url + "/api/referrals"};

  std::printf("%d calls issued at once, %u worker threads, against %s\n", kCalls, kPoolThreads, service.url.c_str());
  // Warm up both sides (connections open, caches filled).
  run_dispatcher(dispatcher, "get_balance");
  run_bare(balance, cookie, agent);

  // Each phase starts with a fresh service log and a fresh sign-in (the
  // reset forgets the service's sessions), so the connections it counts are
  // the phase's own plus the sign-in's: the client signs in on one of its
  // pooled connections, bare libcurl's handles open their own.
  std::string cookie_now;
  auto phase = [&](auto run) {
    control(service.url, "reset", true);
    if (!client.login("demo@vyk-zelt.example", "orvan-demo")) {
      std::fprintf(stderr, "could not sign in again to %s\n", service.url.c_str());
    }
    cookie_now = client.cookie_header_for();
    const double cpu_before = bench::process_cpu_us();
    Stats stats = run();
    stats.cpu_us = (bench::process_cpu_us() - cpu_before) / kCalls;
    return std::make_pair(stats, connections(service.url));
  };
  // The sides take turns, round after round, so a busy machine weighs on
  // both alike; the medians over the rounds are reported.
  constexpr int kRounds = 5;
  std::vector<Stats> ours_balance, bare_balance, ours_summary, bare_summary, direct_balance, direct_summary;
  long ours_connections = 0;
  long bare_connections = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto [a, a_connections] = phase([&] { return run_dispatcher(dispatcher, "get_balance"); });
    auto [b, b_connections] = phase([&] { return run_bare(balance, cookie_now, agent); });
    auto [c, c_connections] = phase([&] { return run_dispatcher(dispatcher, "get_referral_summary"); });
    auto [d, d_connections] = phase([&] { return run_bare(summary, cookie_now, agent); });
    auto [e, e_connections] =
        phase([&] { return run_direct([&] { (void)commands::get_balance(client, service.url); }); });
    auto [f, f_connections] = phase([&] { return run_direct([&] { (void)commands::get_referral_summary(client); }); });
    direct_balance.push_back(e);
    direct_summary.push_back(f);
    ours_balance.push_back(a);
    bare_balance.push_back(b);
    ours_summary.push_back(c);
    bare_summary.push_back(d);
    ours_connections = std::max({ours_connections, a_connections, c_connections});
    bare_connections = std::max({bare_connections, b_connections, d_connections});
  }

  std::printf("get_balance (median of %d rounds)\n", kRounds);
  print_row("dispatcher + client", median(ours_balance));
  print_row("command bodies on threads", median(direct_balance));
  print_row("bare libcurl", median(bare_balance));
  std::printf("get_referral_summary (2 requests each)\n");
  print_row("dispatcher + client", median(ours_summary));
  print_row("command bodies on threads", median(direct_summary));
  print_row("bare libcurl", median(bare_summary));
  std::printf("p99 ratio: get_balance %.2f, get_referral_summary %.2f (goal <= 1.25)\n",
              median(ours_balance).p99_ms / median(bare_balance).p99_ms,
              median(ours_summary).p99_ms / median(bare_summary).p99_ms);
  std::printf(
      "most connections the service saw in one phase, the sign-in's included: ours %ld, bare %ld (pool "
      "threads %u)\n",
      ours_connections, bare_connections, kPoolThreads);

  const auto fds_before = static_cast<long>(bench::open_descriptors());
  const auto private_before = static_cast<long>(bench::private_kib());
  for (int round = 0; round < 10; ++round)
    run_dispatcher(dispatcher, round % 2 ? "get_referral_summary" : "get_balance");
  const auto fds_after = static_cast<long>(bench::open_descriptors());
  const auto private_after = static_cast<long>(bench::private_kib());
  std::printf("after 10,000 more commands: open descriptors %ld -> %ld, private memory %ld -> %ld KiB (%+ld KiB)\n",
              fds_before, fds_after, private_before, private_after, private_after - private_before);

  // The service would wait for our kept-alive connections to time out.
  ::kill(service.pid, SIGKILL);
  ::waitpid(service.pid, nullptr, 0);
  std::filesystem::remove_all(data);
  std::fflush(stdout);
  _exit(0);
}
