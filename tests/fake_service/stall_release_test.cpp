// A test may release a stalled reply as soon as it has seen the request
// recorded: the release holds for that request even when its answer reaches
// the stall only afterwards (the service records a request before it
// answers, and a loaded machine can hold the answering thread in between).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <string>

#include "fake_service/fake_orvan.hpp"

namespace vyk::fake {
namespace {

TEST(FakeOrvanStalls, AReleaseAfterTheRecordEndsTheStallItPrecedes) {
  FakeOrvan service;
  // The delay holds the answer back from its stall until after the release.
  service.script("GET", "/stalled", {.body = "released", .delay_before_head_ms = 300, .stall_head = true});
  auto answer = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(std::chrono::seconds(100));  // below the stall's own 120 s cap: only a hang guard
    auto result = client.Get("/stalled");
    return result ? result->body : "failed: " + httplib::to_string(result.error());
  });
  ASSERT_TRUE(service.wait_for_requests("/stalled", 1, std::chrono::seconds(60)));
  service.release_stalls();
  EXPECT_EQ(answer.get(), "released");
}

}  // namespace
}  // namespace vyk::fake
