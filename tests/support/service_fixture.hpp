// A test with the stand-in web service on loopback, a fresh data folder, an
// HTTP stack of its own and a way to build clients on them. Proxy variables
// are cleared so that no request leaves the machine through a proxy.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "fake_service/fake_orvan.hpp"
#include "orvan/orvan_client.hpp"
#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace vyk::testing {

// A loopback address on which nothing listens.
inline std::string closed_port_url() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }

  std::shared_ptr<orvan::OrvanClient> make_client(std::string base_url = {},
                                                  std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    if (base_url.empty()) base_url = service.url();
    auto client = orvan::OrvanClient::create({base_url, data.path(), orvan::default_user_agent(), deadline, &http});
    EXPECT_TRUE(client.ok());
    return client.ok() ? client.value() : nullptr;
  }

  std::filesystem::path session_file() const { return data.path() / "session.json"; }

  // session.json's text, or "(none)".
  std::string session_text() const {
    auto read = platform::read_file(session_file());
    return read.ok() ? read.content : "(none)";
  }

  unsigned session_mode() const {
    struct stat info {};
    return ::stat(session_file().c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
  }

  fake::FakeOrvan service;
  TempDir data;
  // The clients' HTTP stack; it goes before the service, closing the
  // connections the service would otherwise keep waiting on.
  orvan::HttpStack http;
};

}  // namespace vyk::testing
