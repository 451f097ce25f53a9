// The web-service commands on the HTTP stack, in one run:
//
// 1. 256 get_balance calls issued at once through the dispatcher (signed in
//    as the demo user) against fake_orvan on loopback, beside the same 256
//    requests (same cookie and User-Agent) made at once by a bare libcurl
//    multi handle. Rounds alternate; the medians of p50 and p99 (from the
//    moment all calls are issued to each answer) and their ratio are printed.
// 2. 64 get_balance calls whose replies the service holds back, then 1,000
//    commands that send nothing (get_auth_state, copy_referral_link)
//    dispatched at once: their p50, p99 and slowest answer, and the process's
//    thread count before the stalls, while they wait, and after.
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
#include "bare_get.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/command_table.hpp"
#include "commands/service_commands.hpp"
#include "service_process.hpp"
#include "waited.hpp"

namespace {

using namespace vyk;
using Clock = std::chrono::steady_clock;

constexpr int kConcurrent = 256;
constexpr int kStalled = 64;
constexpr int kLocal = 1000;
constexpr int kRounds = 7;

std::string control(const std::string& base, const std::string& path, const std::string& body = {}) {
  CURL* handle = curl_easy_init();
  if (!body.empty() || path != "connections")
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.empty() ? "{}" : body.c_str());
  std::string reply = bench::bare_get(handle, base + "/__fake/" + path, "");
  curl_easy_cleanup(handle);
  return reply;
}

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

struct Stats {
  double p50_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
};

Stats summarise(std::vector<double> latencies_ms) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto at = [&](double q) {
    return latencies_ms[std::min(latencies_ms.size() - 1, std::size_t(q * latencies_ms.size()))];
  };
  return {at(0.50), at(0.99), latencies_ms.back()};
}

// `names` dispatched at once; each answer's time from the start.
Stats run_dispatcher(bridge::Dispatcher& dispatcher, const std::vector<std::string>& names) {
  const int calls = static_cast<int>(names.size());
  std::vector<double> latencies(names.size());
  std::atomic<int> left{calls};
  std::atomic<int> failed{0};
  std::mutex mutex;
  std::condition_variable done;
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    bridge::CommandCall call;
    call.name = names[static_cast<std::size_t>(i)];
    call.args_json = "{}";
    call.respond = [&, i](bridge::Answer answer) {
      if (!answer.ok) ++failed;
      latencies[static_cast<std::size_t>(i)] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (--left == 0) {
        std::lock_guard lock(mutex);
        done.notify_all();
      }
    };
    dispatcher.dispatch(std::move(call));
  }
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return left == 0; });
  if (failed > 0) std::fprintf(stderr, "%d calls failed\n", failed.load());
  return summarise(latencies);
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// `calls` GETs of `url` at once on one bare multi handle (kept across
// rounds, as the stack keeps its own, so both reuse their connections).
Stats run_bare_multi(CURLM* multi, const std::string& url, const std::string& cookie, const std::string& agent,
                     int calls) {
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(calls));
  const std::string cookie_line = "Cookie: " + cookie;
  curl_slist* headers = curl_slist_append(nullptr, cookie_line.c_str());
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, easy);
  }
  int running = calls;
  while (static_cast<int>(latencies.size()) < calls) {
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      curl_multi_remove_handle(multi, message->easy_handle);
      curl_easy_cleanup(message->easy_handle);
    }
    if (static_cast<int>(latencies.size()) < calls) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl_slist_free_all(headers);
  return summarise(latencies);
}

Stats median(const std::vector<Stats>& rounds) {
  auto middle = [&](auto member) {
    std::vector<double> values;
    for (const auto& r : rounds) values.push_back(r.*member);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return {middle(&Stats::p50_ms), middle(&Stats::p99_ms), middle(&Stats::max_ms)};
}

void print_row(const char* what, const Stats& stats) {
  std::printf("  %-34s p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms\n", what, stats.p50_ms, stats.p99_ms, stats.max_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const char* exe = argc > 1 ? argv[1] : VYK_FAKE_ORVAN;
  // Every connection of both sides at once, and the stalled ones, each hold
  // one of the service's threads.
  ::setenv("VYK_FAKE_ORVAN_THREADS", "1024", 1);
  const bench::ServiceProcess service = bench::start_service_process(exe);
  const auto data = std::filesystem::temp_directory_path() / ("vyk-bench-" + std::to_string(::getpid()));
  app::AppState& state = bench::state_against(service, data);
  auto& client = *state.orvan_client;
  if (!bench::sign_in(client)) {
    std::fprintf(stderr, "could not sign in to %s\n", service.url.c_str());
    ::kill(service.pid, SIGKILL);
    return 1;
  }
  const std::string cookie = client.cookie_header_for();
  const std::string agent = orvan::default_user_agent();

  bridge::Dispatcher dispatcher;
  commands::add_commands(dispatcher, {.orvan = commands::orvan_services(state)});
  CURLM* bare = curl_multi_init();
  const std::string balance_url = service.url + "/api/vyk-zelt/balance";

  // 1. 256 get_balance at once, the two sides taking turns.
  const std::vector<std::string> balances(kConcurrent, "get_balance");
  run_dispatcher(dispatcher, balances);  // warm-up: connections open, caches filled
  run_bare_multi(bare, balance_url, cookie, agent, kConcurrent);
  std::vector<Stats> ours, bares;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(run_dispatcher(dispatcher, balances));
    bares.push_back(run_bare_multi(bare, balance_url, cookie, agent, kConcurrent));
  }
  std::printf("%d get_balance calls at once against %s (median of %d rounds)\n", kConcurrent, service.url.c_str(),
              kRounds);
  print_row("dispatcher + HTTP stack", median(ours));
  print_row("bare libcurl multi handle", median(bares));
  std::printf("  p99 ratio %.2f (goal <= 1.25)\n", median(ours).p99_ms / median(bares).p99_ms);

  // 2. 64 stalled service requests, then 1,000 commands that send nothing.
  const std::size_t threads_before = thread_count();
  control(
      service.url, "script",
      R"({"method":"GET","path":"/api/vyk-zelt/balance","stallHead":true,"times":)" + std::to_string(kStalled) + "}");
  std::atomic<int> stalled_left{kStalled};
  for (int i = 0; i < kStalled; ++i) {
    dispatcher.dispatch({"get_balance", "{}", [&](bridge::Answer) { --stalled_left; }, {}});
  }
  while (client.http().in_flight() < static_cast<std::size_t>(kStalled)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::size_t threads_stalled = thread_count();
  std::vector<std::string> local;
  for (int i = 0; i < kLocal; ++i) local.emplace_back(i % 2 ? "copy_referral_link" : "get_auth_state");
  std::vector<Stats> local_rounds;
  for (int round = 0; round < kRounds; ++round) local_rounds.push_back(run_dispatcher(dispatcher, local));
  const std::size_t in_flight = client.http().in_flight();
  control(service.url, "release");
  while (stalled_left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::size_t threads_after = thread_count();
  std::printf("%d commands that send nothing, at once, while %zu service requests wait (median of %d rounds)\n", kLocal,
              in_flight, kRounds);
  print_row("local answers", median(local_rounds));
  std::printf("  goal: p99 < 5 ms\n");
  std::printf("  threads: %zu before the stalls, %zu with %d requests in flight, %zu after\n", threads_before,
              threads_stalled, kStalled, threads_after);

  curl_multi_cleanup(bare);
  // The service would wait for our kept-alive connections to time out.
  ::kill(service.pid, SIGKILL);
  ::waitpid(service.pid, nullptr, 0);
  std::filesystem::remove_all(data);
  std::fflush(stdout);
  _exit(0);
}
