// fake_orvan [--port N] [--heartbeat-key KEY]: the stand-in web service on
// 127.0.0.1, until interrupted. Prints "listening on http://127.0.0.1:{port}"
// once ready, then one line per heartbeat received. A heartbeat must carry
// KEY (by default the key the program is built with).
//
// Besides the service's endpoints it answers, for scripts:
//   POST /__fake/script       {"method","path","times",...reply} queues a reply
//   GET  /__fake/requests     the recorded requests
//   GET  /__fake/heartbeats   the recorded heartbeats (headers, body, status)
//   GET  /__fake/connections  {"connections": n}
//   POST /__fake/reset        forgets scripts, requests and sessions
//   POST /__fake/release      lets stalled replies go
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "fake_service/fake_orvan.hpp"

int main(int argc, char** argv) {
  int port = 0;
  std::string heartbeat_key = vyk::fake::kBuiltinHeartbeatKey;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--heartbeat-key") == 0 && i + 1 < argc) {
      heartbeat_key = argv[++i];
    } else {
      std::fprintf(stderr, "usage: fake_orvan [--port N] [--heartbeat-key KEY]\n");
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask
  try {
    vyk::fake::FakeOrvan service(port);
    service.set_heartbeat_key(heartbeat_key);
    service.set_log([](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
    std::printf("listening on %s\n", service.url().c_str());
    std::printf("demo account: %s / %s\n", vyk::fake::kDemoEmail, vyk::fake::kDemoPassword);
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fake_orvan: %s\n", error.what());
    return 1;
  }
  return 0;
}
