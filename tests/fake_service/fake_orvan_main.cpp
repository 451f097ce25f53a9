// fake_orvan [--port N] [--heartbeat-key KEY] [--tls CA_FILE [--tls-name NAME]]:
// the stand-in web service on 127.0.0.1, until interrupted. Prints
// "listening on http://127.0.0.1:{port}" once ready, then one line per
// heartbeat received. A heartbeat must carry KEY (by default the key the
// program is built with). With --tls it serves https under a throwaway
// certificate for 127.0.0.1 and localhost (or for the host name NAME only),
// written to CA_FILE for its clients to trust, before the line is printed.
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
#include <fstream>
#include <memory>
#include <string>

#include "fake_service/fake_orvan.hpp"
#include "fake_service/tls_identity.hpp"

int main(int argc, char** argv) {
  int port = 0;
  std::string heartbeat_key = vyk::fake::kBuiltinHeartbeatKey;
  std::string ca_file;
  std::string tls_name;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--heartbeat-key") == 0 && i + 1 < argc) {
      heartbeat_key = argv[++i];
    } else if (std::strcmp(argv[i], "--tls") == 0 && i + 1 < argc) {
      ca_file = argv[++i];
    } else if (std::strcmp(argv[i], "--tls-name") == 0 && i + 1 < argc) {
      tls_name = argv[++i];
    } else {
      std::fprintf(stderr, "usage: fake_orvan [--port N] [--heartbeat-key KEY] [--tls CA_FILE [--tls-name NAME]]\n");
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask
  try {
    std::unique_ptr<vyk::fake::TlsIdentity> identity;
    if (!ca_file.empty()) {
      const std::string names = "DNS:" + tls_name;
      identity = tls_name.empty() ? std::make_unique<vyk::fake::TlsIdentity>()
                                  : std::make_unique<vyk::fake::TlsIdentity>(tls_name.c_str(), names.c_str());
      std::ofstream out(ca_file, std::ios::binary);
      if (!(out << identity->certificate_pem() << std::flush)) {
        std::fprintf(stderr, "fake_orvan: could not write %s\n", ca_file.c_str());
        return 1;
      }
    }
    vyk::fake::FakeOrvan service(port, identity.get());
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
