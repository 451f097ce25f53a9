// One update check against a loopback manifest and download server: the
// exact events the page receives and the exact log lines, for every way a
// check can go.
#include "app/update_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "app/minisign_signer.hpp"
#include "app/platform_keys.hpp"
#include "app/self_install.hpp"
#include "app/update_fetch.hpp"
#include "app/update_server.hpp"
#include "app/updater.hpp"
#ifdef VYK_TEST_TLS_SERVER
#include "fake_service/tls_identity.hpp"
#endif
#include "support/log_capture.hpp"
#include "support/result_text.hpp"
#include "support/temp_dir.hpp"

namespace vyk::app {
namespace {

using testing::LogLine;
using Events = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kChecking = "checking for VYK ZELT updates...";
constexpr const char* kFinished = "update download finished — installing the new version";

std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-12-01T00:00:00Z","platforms":)" + R"({")" +
         testing::kOwnPlatformKey + R"(":{"url":")" + url + R"(","signature":")" + signature + R"("}}})";
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  struct Run {
    Events events;
    std::vector<LogLine> logs;
    std::optional<std::string> outcome;
  };

  Run check(const std::string& endpoint) {
    testing::LogCapture capture;
    UpdaterSettings settings;
    settings.endpoint = endpoint;
    settings.public_key = signer.public_key();
    settings.running_version = "0.10.1";
    settings.http = &http;
    settings.max_package_bytes = max_package_bytes;
    settings.download_limits = download_limits;
    settings.staging_beside = [this]() -> Result<std::filesystem::path> { return program; };
    settings.install = [this](platform::StagedFile& package, std::string_view version) -> Result<void> {
      installed = testing::read_file(package.path());
      installed_version = std::string(version);
      if (install_failure) return Error(*install_failure);
      return {};
    };
    Run run;
    run.outcome = testing::error_of(check_for_updates([&] { return make_updater(settings); },
                                                      [&](std::string_view event, std::string payload) {
                                                        if (event == "update-progress") progress->add();
                                                        run.events.emplace_back(event, std::move(payload));
                                                      },
                                                      refused, "0.10.1"));
    run.logs = capture.entries();
    return run;
  }

  // Serves `package` at /{name}/package and a manifest offering it as 0.11.0.
  std::string offer(const std::string& package, const std::string& signature, const std::string& name = "a") {
    server.serve_text("/" + name + "/package", package, "application/octet-stream");
    server.serve_text("/" + name + "/vyk-zelt/manifest.json",
                      manifest("0.11.0", server.url("/" + name + "/package"), signature));
    return server.url("/" + name + "/vyk-zelt/manifest.json");
  }

  static std::string found() { return R"({"fromVersion":"0.10.1","version":"0.11.0"})"; }
  static LogLine info(std::string message) { return {"INFO", std::move(message)}; }
  static LogLine available(const std::string& signature) {
    return info("update available: 0.10.1 -> 0.11.0 (" + std::to_string(signature.size()) + " byte sig)");
  }

  // Counts the progress events, for a server that sends the next piece of
  // a package only once the last one has been reported.
  struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    int events = 0;

    void add() {
      std::lock_guard lock(mutex);
      ++events;
      changed.notify_all();
    }
    // The deadline only guards against a hang.
    bool wait_for(int count) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(120), [&] { return events >= count; });
    }
  };

  testing::MinisignSigner signer;
  std::shared_ptr<Progress> progress = std::make_shared<Progress>();
  testing::UpdateServer server;
  orvan::HttpStack http;  // after the server: stopped first, closing its connections
  RefusedUpdates refused;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  DownloadLimits download_limits;
  testing::TempDir folder;
  std::filesystem::path program = folder.write("vyk-zelt", "the running program");
  std::optional<std::string> installed;
  std::string installed_version;
  std::optional<std::string> install_failure;
};

TEST_F(UpdateCheckTest, NothingNewerGivesTwoLinesAndNoEvent) {
  for (const char* version : {"0.10.1", "0.10.0", "0.9.9"}) {
    server.serve_text("/m.json", manifest(version, "http://127.0.0.1:9/p", "c2ln"));
    const auto run = check(server.url("/m.json"));
    EXPECT_EQ(run.events, Events{}) << version;
    EXPECT_EQ(run.logs, (std::vector<LogLine>{info(kChecking), info("no update available — running latest")}));
    EXPECT_EQ(run.outcome, std::nullopt);
  }
}

TEST_F(UpdateCheckTest, AFailedCheckOnlyWarns) {
  server.serve_text("/elsewhere.json", R"({"version":"0.11.0","platforms":{")" +
                                           std::string(testing::kOtherPlatformKey) +
                                           R"(":{"url":"u","signature":"s"}}})");
  const std::pair<std::string, std::string> cases[] = {
      {server.url("/elsewhere.json"),
       std::string("the release manifest offers no package for ") + testing::kOwnPlatformKey},
      {server.url("/missing.json"), "Manifest request failed with status: 404 Not Found"},
  };
  for (const auto& [endpoint, error] : cases) {
    const auto run = check(endpoint);
    EXPECT_EQ(run.events, Events{});
    EXPECT_EQ(run.logs, (std::vector<LogLine>{info(kChecking), {"WARN", "update check returned error: " + error}}));
    EXPECT_EQ(run.outcome, std::nullopt);
  }
  // Nothing listens on port 9 of loopback.
  const auto unreachable = check("http://127.0.0.1:9/vyk-zelt/manifest.json");
  EXPECT_EQ(unreachable.events, Events{});
  ASSERT_EQ(unreachable.logs.size(), 2u);
  EXPECT_EQ(unreachable.logs[1].level, "WARN");
  EXPECT_TRUE(unreachable.logs[1].message.starts_with("update check returned error: error sending request for url"));
}

// A check that cannot run says why once, and again only when the reason
// changes; the page hears nothing.
TEST_F(UpdateCheckTest, ACheckThatCannotRunWarnsOnceWhileItsReasonLasts) {
  signer.public_key();  // a key exists, but the endpoint is not configured
  const LogLine cannot_run{"WARN", "the update check cannot run: the updater has no endpoint"};
  const auto first = check("");
  EXPECT_EQ(first.events, Events{});
  EXPECT_EQ(first.logs, (std::vector<LogLine>{info(kChecking), cannot_run}));
  EXPECT_EQ(first.outcome, "the updater has no endpoint");
  EXPECT_EQ(check("").logs, std::vector<LogLine>{info(kChecking)});
  // Once a check ran, the same reason is said again.
  server.serve_text("/m.json", manifest("0.10.1", "http://127.0.0.1:9/p", "c2ln"));
  (void)check(server.url("/m.json"));
  EXPECT_EQ(check("").logs, (std::vector<LogLine>{info(kChecking), cannot_run}));
}

TEST_F(UpdateCheckTest, ProgressForEveryPieceThenInstallingThenInstalled) {
  const std::string package(100, 'x');
  const std::string signature = signer.sign(package);
  // The server thread may still hold the handlers after the test body ends: they keep their own copies.
  server.http().Get("/package", [package, progress = progress](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100, "application/octet-stream",
                                  [package, progress](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    // Pieces of 40, 40 and 20 bytes, each sent once the one before has
                                    // been reported, so that each arrives alone.
                                    if (offset > 0 && !progress->wait_for(offset == 40 ? 1 : 2)) return false;
                                    return sink.write(package.data() + offset, offset < 80 ? 40 : 20);
                                  });
  });
  server.serve_text("/m.json", manifest("0.11.0", server.url("/package"), signature));
  const auto run = check(server.url("/m.json"));
  EXPECT_EQ(run.events, (Events{{"update-found", found()},
                                {"update-progress", R"({"downloaded":40,"percent":40,"total":100})"},
                                {"update-progress", R"({"downloaded":80,"percent":80,"total":100})"},
                                {"update-progress", R"({"downloaded":100,"percent":100,"total":100})"},
                                {"update-installing", "null"}}));
  EXPECT_EQ(run.logs, (std::vector<LogLine>{info(kChecking), available(signature), info(kFinished),
                                            info("update installed; app will relaunch")}));
  EXPECT_EQ(installed, package);
  EXPECT_EQ(installed_version, "0.11.0");
}

TEST_F(UpdateCheckTest, NoAnnouncedSizeMeansNoProgressEvents) {
  const std::string package(5000, 'y');
  const std::string signature = signer.sign(package, true);
  server.http().Get("/package", [package](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [package](std::size_t offset, httplib::DataSink& sink) {
                                            if (offset < package.size()) {
                                              sink.write(package.data() + offset, 1000);
                                            } else {
                                              sink.done();
                                            }
                                            return true;
                                          });
  });
  server.serve_text("/m.json", manifest("0.11.0", server.url("/package"), signature));
  const auto run = check(server.url("/m.json"));
  EXPECT_EQ(run.events, (Events{{"update-found", found()}, {"update-installing", "null"}}));
  EXPECT_EQ(installed, package);
}

TEST_F(UpdateCheckTest, DownloadFailuresComeWithoutInstalling) {
  const std::string signature = signer.sign("p");
  // A body that never ends, with no size announced.
  testing::RawHttpServer endless([](testing::RawHttpServer::Socket& socket) {
    testing::RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    const std::string block(16 * 1024, 'z');
    while (testing::RawHttpServer::send_all(socket, block)) {
    }
  });

  // A size beyond the limit, announced up front.
  testing::RawHttpServer huge([](testing::RawHttpServer::Socket& socket) {
    testing::RawHttpServer::send_all(socket,
                                     "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + std::string(100, 'h'));
  });

  // A refusal in the server's own words: the text names the status by its
  // registered phrase.
  testing::RawHttpServer worded([](testing::RawHttpServer::Socket& socket) {
    testing::RawHttpServer::send_all(
        socket, "HTTP/1.1 404 Nothing For You Here\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  const auto url_of_case = [&](const std::string& path) {
    if (path == "/endless.json") return endless.url("/package");
    if (path == "/huge.json") return huge.url("/package");
    if (path == "/worded.json") return worded.url("/package");
    return server.url("/nothing-here");
  };
  // 200 bytes at a time of an announced 60 KiB, far below the minimum rate:
  // the sized deadline ends it, however loaded the machine is.
  testing::RawHttpServer trickle([](testing::RawHttpServer::Socket& socket) {
    if (!testing::RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 61440\r\n\r\n")) return;
    while (testing::RawHttpServer::send_all(socket, std::string(200, 't'))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  server.serve_text("/trickle.json", manifest("0.11.0", trickle.url("/package"), signature));
  // A redirect to something other than http or https.
  server.http().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("file:///etc/passwd");
  });
  server.serve_text("/file.json", manifest("0.11.0", server.url("/elsewhere"), signer.sign("file")));

  max_package_bytes = 64 * 1024;
  // Slower than 60 KiB/s over a second is a stall: the trickle can never go faster.
  download_limits = {60 * 1024, std::chrono::seconds(1), std::chrono::minutes(10)};
  const std::pair<const char*, std::string> cases[] = {
      {"/m404.json", "Download request failed with status: 404 Not Found"},
      {"/worded.json", "Download request failed with status: 404 Not Found"},
      {"/endless.json", "the response exceeds the limit of 65536 bytes"},
      {"/huge.json", "the response announces 1048576 bytes, more than the limit of 65536 bytes"},
  };
  for (const auto& [path, error] : cases) {
    // A package of its own for each, so no earlier failure keeps it quiet.
    const std::string signature = signer.sign(path);
    server.serve_text(path, manifest("0.11.0", url_of_case(path), signature));
    const auto run = check(server.url(path));
    EXPECT_EQ(run.events, (Events{{"update-found", found()}, {"update-failed", R"({"error":")" + error + R"("})"}}))
        << path;
    EXPECT_EQ(run.logs, (std::vector<LogLine>{
                            info(kChecking), available(signature), {"ERROR", "update install failed: " + error}}));
    EXPECT_EQ(run.outcome, error);
  }
  // The trickle's pieces are shown as they come, then the stall rule ends it.
  const auto trickled = check(server.url("/trickle.json"));
  ASSERT_GE(trickled.events.size(), 2u);
  EXPECT_EQ(trickled.events.front().first, "update-found");
  EXPECT_EQ(trickled.events.back().first, "update-failed");
  ASSERT_TRUE(trickled.outcome.has_value());
  EXPECT_NE(trickled.outcome->find("Operation too slow. Less than 61440 bytes/sec transferred the last 1 seconds"),
            std::string::npos)
      << *trickled.outcome;
  const auto redirected = check(server.url("/file.json"));
  ASSERT_EQ(redirected.events.size(), 2u);
  EXPECT_EQ(redirected.events[1].first, "update-failed");
  EXPECT_EQ(installed, std::nullopt);
  // Nothing of the failed downloads is left beside the program.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"vyk-zelt"});
}

// A package past the cap, whether it announces its size or streams on
// without one, fails its version for the run like a package that does not
// verify: downloaded once, however many checks follow, and the page hears of
// it once.
TEST_F(UpdateCheckTest, APackagePastTheCapIsDownloadedOncePerRun) {
  max_package_bytes = 64 * 1024;
  const struct {
    std::string name;
    std::string head;
    std::string error;
  } cases[] = {
      {"endless", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "the response exceeds the limit of 65536 bytes"},
      {"huge", "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\nConnection: close\r\n\r\n",
       "the response announces 1048576 bytes, more than the limit of 65536 bytes"},
  };
  for (const auto& c : cases) {
    // Counted before the reply goes out.
    auto downloads = std::make_shared<std::atomic<int>>(0);
    testing::RawHttpServer package([&head = c.head, downloads](testing::RawHttpServer::Socket& socket) {
      ++*downloads;
      if (!testing::RawHttpServer::send_all(socket, head)) return;
      const std::string block(16 * 1024, 'z');
      while (testing::RawHttpServer::send_all(socket, block)) {
      }
    });
    const std::string signature = signer.sign(c.name);
    server.serve_text("/" + c.name + ".json", manifest("0.11.0", package.url("/package"), signature));
    const auto first = check(server.url("/" + c.name + ".json"));
    EXPECT_EQ(first.events, (Events{{"update-found", found()}, {"update-failed", R"({"error":")" + c.error + R"("})"}}))
        << c.name;
    for (int again = 0; again < 3; ++again) {
      const auto later = check(server.url("/" + c.name + ".json"));
      EXPECT_EQ(later.events, Events{}) << c.name;
      EXPECT_EQ(later.logs.back(), info("update 0.11.0 was refused earlier in this run — not downloading it again"))
          << c.name;
    }
    EXPECT_EQ(*downloads, 1) << c.name;
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"vyk-zelt"});
}

// A download that keeps going, fast enough never to stall, ends at the
// total ceiling: at most 50 KiB/s, it would need over 20 minutes to reach the
// size cap, far past the one-second ceiling.
TEST_F(UpdateCheckTest, ADownloadThatNeverEndsStopsAtTheCeiling) {
  testing::RawHttpServer endless([](testing::RawHttpServer::Socket& socket) {
    if (!testing::RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
    while (testing::RawHttpServer::send_all(socket, std::string(1024, 'e'))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string signature = signer.sign("p");
  server.serve_text("/m.json", manifest("0.11.0", endless.url("/package"), signature));
  download_limits = {1, std::chrono::seconds(600), std::chrono::milliseconds(1000)};
  const auto run = check(server.url("/m.json"));
  ASSERT_TRUE(run.outcome.has_value());
  // Whether the ceiling strikes while connecting or while receiving, the
  // text names the ceiling.
  EXPECT_EQ(*run.outcome,
            "error sending request for url (" + endless.url("/package") + "): Operation timed out after 1 s");
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back().first, "update-failed");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"vyk-zelt"});
}

// After a failed download the page has seen the failure once: the next
// check tries again without a word to the page until the download gets
// going, then shows it as usual.
TEST_F(UpdateCheckTest, AFailedDownloadIsRetriedQuietlyUntilItGetsGoing) {
  const std::string package = "package";
  const std::string signature = signer.sign(package);
  auto requests = std::make_shared<std::atomic<int>>(0);
  server.http().Get("/package", [package, requests](const httplib::Request&, httplib::Response& response) {
    // Counted before the reply goes out, so the client never sees a reply
    // its request was not counted for.
    if (++*requests <= 2) {
      response.status = 503;
      return;
    }
    response.set_content(package, "application/octet-stream");
  });
  server.serve_text("/m.json", manifest("0.11.0", server.url("/package"), signature));
  const std::string error = "Download request failed with status: 503 Service Unavailable";

  const auto first = check(server.url("/m.json"));
  EXPECT_EQ(first.events, (Events{{"update-found", found()}, {"update-failed", R"({"error":")" + error + R"("})"}}));
  const auto quiet = check(server.url("/m.json"));
  EXPECT_EQ(quiet.events, Events{});
  EXPECT_EQ(quiet.logs, (std::vector<LogLine>{
                            info(kChecking), available(signature), {"ERROR", "update install failed: " + error}}));
  EXPECT_EQ(quiet.outcome, error);
  const auto going = check(server.url("/m.json"));
  EXPECT_EQ(going.events, (Events{{"update-found", found()},
                                  {"update-progress", R"({"downloaded":7,"percent":100,"total":7})"},
                                  {"update-installing", "null"}}));
  EXPECT_EQ(installed, package);
  EXPECT_EQ(*requests, 3);
}

TEST_F(UpdateCheckTest, BytesBeyondTheAnnouncedSizeNeverReachTheInstaller) {
  const std::string announced(100, 'a');
  testing::RawHttpServer longer([&](testing::RawHttpServer::Socket& socket) {
    testing::RawHttpServer::send_all(
        socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + announced + std::string(5000, 'E'));
  });
  const std::string signature = signer.sign(announced);
  server.serve_text("/m.json", manifest("0.11.0", longer.url("/package"), signature));
  const auto run = check(server.url("/m.json"));
  ASSERT_GE(run.events.size(), 3u);
  EXPECT_EQ(run.events[run.events.size() - 2].second, R"({"downloaded":100,"percent":100,"total":100})");
  EXPECT_EQ(run.events.back().first, "update-installing");
  EXPECT_EQ(installed, announced);
}

TEST_F(UpdateCheckTest, ARefusedPackageFailsAfterInstallingAndIsNotFetchedAgain) {
  const std::string package = "the real package";
  testing::MinisignSigner other;
  const struct {
    std::string name;
    std::string package;
    std::string signature;
    std::string error;
  } cases[] = {
      {"tampered", package + " tampered", signer.sign(package), "The signature verification failed"},
      {"other-key", package, other.sign(package),
       "The signature was created with a different key than the one provided"},
      // An older signed package offered as the newer version (a rollback).
      {"rollback", package, signer.sign(package, false, "version:0.9.0"),
       "The signed version does not match the offered version"},
  };
  for (const auto& c : cases) {
    // Counted in the handler, before the reply goes out.
    auto downloads = std::make_shared<std::atomic<int>>(0);
    server.http().Get("/" + c.name + "/package",
                      [package = c.package, downloads](const httplib::Request&, httplib::Response& response) {
                        ++*downloads;
                        response.set_content(package, "application/octet-stream");
                      });
    server.serve_text("/" + c.name + "/vyk-zelt/manifest.json",
                      manifest("0.11.0", server.url("/" + c.name + "/package"), c.signature));
    const auto endpoint = server.url("/" + c.name + "/vyk-zelt/manifest.json");
    const auto run = check(endpoint);
    const std::string progress = R"({"downloaded":)" + std::to_string(c.package.size()) + R"(,"percent":100,"total":)" +
                                 std::to_string(c.package.size()) + "}";
    EXPECT_EQ(run.events, (Events{{"update-found", found()},
                                  {"update-progress", progress},
                                  {"update-installing", "null"},
                                  {"update-failed", R"({"error":")" + c.error + R"("})"}}));
    EXPECT_EQ(
        run.logs,
        (std::vector<LogLine>{
            info(kChecking), available(c.signature), info(kFinished), {"ERROR", "update install failed: " + c.error}}));
    EXPECT_EQ(run.outcome, c.error);

    // The same version with the same signature is not downloaded again.
    const auto again = check(endpoint);
    EXPECT_EQ(again.events, Events{});
    EXPECT_EQ(again.logs,
              (std::vector<LogLine>{info(kChecking),
                                    info("update 0.11.0 was refused earlier in this run — not downloading it again")}));
    EXPECT_EQ(*downloads, 1);
    EXPECT_EQ(installed, std::nullopt);
  }
}

// A package that fails after its download (here its installation) is shown
// failing once and not fetched again in this run.
TEST_F(UpdateCheckTest, AnInstallerFailureIsReportedOnceAndThePackageIsNotFetchedAgain) {
  const std::string package = "pkg";
  const auto endpoint = offer(package, signer.sign(package));
  install_failure = "rename: Permission denied";
  const auto run = check(endpoint);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back(),
            (std::pair<std::string, std::string>{"update-failed", R"({"error":"rename: Permission denied"})"}));
  const auto again = check(endpoint);
  EXPECT_EQ(again.events, Events{});
  EXPECT_EQ(again.logs.back(), info("update 0.11.0 was refused earlier in this run — not downloading it again"));
}

// The answer to "--version" is compared without caring for a carriage
// return before its line feed (a program of an older build on Windows writes
// one); nothing else differs.
TEST(VersionAnswer, OnlyTheAnswerOfTheOfferedVersionCounts) {
  EXPECT_EQ(version_answer("0.11.0"), "VYK ZELT v0.11.0\n");
  const std::pair<const char*, bool> cases[] = {
      {"VYK ZELT v0.11.0\n", true},      {"VYK ZELT v0.11.0\r\n", true},
      {"VYK ZELT v0.11.0", false},       {"VYK ZELT v0.11.0\r", false},
      {"VYK ZELT v0.11.0\r\r\n", false}, {"VYK ZELT v0.10.1\n", false},
      {"VYK ZELT v0.11.0\n\n", false},   {"", false},
  };
  for (const auto& [output, answers] : cases) EXPECT_EQ(answers_version(output, "0.11.0"), answers) << output;
}

// Linux only: the Windows build has no TLS library beyond Schannel, so no
// test TLS server.
#ifdef VYK_TEST_TLS_SERVER
// The updater's fetch over real TLS, from a loopback https server whose
// certificate was made for this test and is trusted by this fetch only.
TEST(UpdateFetchOverTls, FollowsRedirectsToHttpsButNeverToHttp) {
  fake::TlsIdentity identity;
  testing::UpdateServer secure(&identity);
  testing::UpdateServer plain;
  plain.serve_text("/manifest.json", "{}");
  secure.serve_text("/manifest.json", R"({"secure":true})");
  auto redirect = [&secure](const std::string& from, std::string to) {
    secure.http().Get(from, [to = std::move(to)](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(to);
    });
  };
  redirect("/to-http", plain.url("/manifest.json"));
  redirect("/to-https", secure.url("/manifest.json"));
  // Counted as each request arrives, before any reply: a logger runs only
  // after the reply has gone out, too late for a count read at once.
  std::atomic<int> plain_requests{0};
  plain.http().set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
    ++plain_requests;
    return httplib::Server::HandlerResponse::Unhandled;
  });

  HttpGetOptions options;
  options.accept = "application/json";
  options.max_bytes = 1 << 20;
  orvan::HttpStack trusting({identity.certificate_pem()});

  const auto followed = http_get(trusting, secure.url("/to-https"), options);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(*followed, R"({"secure":true})");

  const auto downgraded = http_get(trusting, secure.url("/to-http"), options);
  ASSERT_FALSE(downgraded.ok());
  ASSERT_TRUE(std::holds_alternative<HttpTransferError>(downgraded.error()));
  EXPECT_EQ(std::get<HttpTransferError>(downgraded.error()).text,
            "error sending request for url (" + secure.url("/to-http") + "): refused a redirect from https to http");
  EXPECT_EQ(plain_requests, 0);

  // Without the test's certificate authority the server is not trusted.
  orvan::HttpStack untrusting;
  const auto untrusted = http_get(untrusting, secure.url("/manifest.json"), options);
  ASSERT_FALSE(untrusted.ok());
  ASSERT_TRUE(std::holds_alternative<HttpTransferError>(untrusted.error()));
  EXPECT_NE(std::get<HttpTransferError>(untrusted.error()).text.find("certificate"), std::string::npos)
      << std::get<HttpTransferError>(untrusted.error()).text;
}
#endif

}  // namespace
}  // namespace vyk::app
