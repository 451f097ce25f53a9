// Installing an update over the program's own file, through update_probe run
// from a copy in a temporary folder: exactly the verified bytes replace it,
// the new file starts with the run's arguments and the old run exits 0; a
// refused package leaves the file as it was.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/minisign_signer.hpp"
#include "app/update_server.hpp"
#include "platform/self_update.hpp"

namespace vyk::app {
namespace {

using testing::read_file;

// The new version: records that it was started, and with which arguments.
const std::string kNewVersion = "#!/bin/sh\nprintf '%s\\n' started \"$@\" > \"$VYK_UPDATE_MARKER\"\n";

class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = folder.path() / "update_probe";
    std::filesystem::copy_file(VYK_UPDATE_PROBE, probe);
    original = read_file(probe);
  }

  // Runs the probe copy; its exit code, with its standard output in `output`.
  int run_probe(const std::string& endpoint, const std::string& args) {
    const auto out = folder.path() / "stdout.txt";
    const std::string command = "VYK_TEST_UPDATE_ENDPOINT='" + endpoint + "' VYK_TEST_UPDATE_PUBKEY='" +
                                signer.public_key() + "' VYK_UPDATE_MARKER='" + marker().string() + "' '" +
                                probe.string() + "' " + args + " > '" + out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    output = read_file(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path marker() const { return folder.path() / "started.txt"; }

  std::string offer(const std::string& package, const std::string& signature) {
    server.serve_text("/package", package, "application/octet-stream");
    server.serve_text("/vyk-zelt/manifest.json", R"({"version":"0.11.0","platforms":{"linux-x86_64":{"url":")" +
                                                     server.url("/package") + R"(","signature":")" + signature +
                                                     R"("}}})");
    return server.url("/vyk-zelt/manifest.json");
  }

  testing::TempDir folder;
  testing::MinisignSigner signer;
  testing::UpdateServer server;
  std::filesystem::path probe;
  std::string original;
  std::string output;
};

TEST_F(UpdateInstallTest, TheVerifiedPackageReplacesTheProgramAndStarts) {
  const auto endpoint = offer(kNewVersion, signer.sign(kNewVersion));
  EXPECT_EQ(run_probe(endpoint, "--install --minimised 'two words'"), 0);
  EXPECT_EQ(output,
            "{\"event\":\"update-found\",\"payload\":{\"fromVersion\":\"0.10.1\",\"version\":\"0.11.0\"}}\n"
            "{\"event\":\"update-progress\",\"payload\":{\"downloaded\":" +
                std::to_string(kNewVersion.size()) +
                ",\"percent\":100,\"total\":" + std::to_string(kNewVersion.size()) +
                "}}\n"
                "{\"event\":\"update-installing\",\"payload\":null}\n");
  EXPECT_EQ(read_file(probe), kNewVersion);
  struct stat info {};
  ASSERT_EQ(::stat(probe.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // The new copy runs detached; give it a moment to write its record.
  for (int i = 0; i < 100 && read_file(marker()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_file(marker()), "started\n--minimised\ntwo words\n");
  // Nothing is left beside the program.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"started.txt", "stdout.txt", "update_probe"}));
}

TEST_F(UpdateInstallTest, ARefusedPackageLeavesTheProgramAsItWas) {
  const auto endpoint = offer(kNewVersion + "echo tampered\n", signer.sign(kNewVersion));
  EXPECT_EQ(run_probe(endpoint, "--install"), 1);
  EXPECT_TRUE(output.ends_with(
      "{\"event\":\"update-installing\",\"payload\":null}\n"
      "{\"event\":\"update-failed\",\"payload\":{\"error\":\"The signature verification failed\"}}\n"));
  EXPECT_EQ(read_file(probe), original);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(UpdateInstallTest, WithoutInstallTheProbeStopsAfterVerifying) {
  const auto endpoint = offer(kNewVersion, signer.sign(kNewVersion, true));
  EXPECT_EQ(run_probe(endpoint, ""), 0);
  EXPECT_TRUE(output.ends_with("{\"event\":\"update-installing\",\"payload\":null}\n"));
  EXPECT_EQ(read_file(probe), original);
}

TEST(SelfUpdate, OnlyAWritableRegularFileMayBeReplaced) {
  testing::TempDir folder;
  const auto file = folder.write("program", "x");
  EXPECT_EQ(platform::replacement_blocked(file), std::nullopt);
  EXPECT_NE(platform::replacement_blocked(folder.path()), std::nullopt);
  EXPECT_NE(platform::replacement_blocked(folder.path() / "missing"), std::nullopt);
  if (::geteuid() != 0) {  // permissions do not bind root
    std::filesystem::permissions(folder.path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_NE(platform::replacement_blocked(file), std::nullopt);
  }
}

}  // namespace
}  // namespace vyk::app
