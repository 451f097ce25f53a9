// A test with the stand-in web service on loopback, a fresh data folder, an
// HTTP stack of its own and a way to build clients on them. Proxy variables
// are cleared so that no request leaves the machine through a proxy.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "fake_service/fake_orvan.hpp"
#include "orvan/orvan_client.hpp"
#include "platform/atomic_file.hpp"
#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "support/temp_dir.hpp"

namespace vyk::testing {

class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      unset_env(name);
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

  fake::FakeOrvan service;
  TempDir data;
  // The clients' HTTP stack; it goes before the service, closing the
  // connections the service would otherwise keep waiting on.
  orvan::HttpStack http;
};

}  // namespace vyk::testing
