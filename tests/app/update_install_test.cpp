// Installing an update over the program's own file, through update_probe run
// from a copy in a temporary folder: exactly the verified bytes replace it,
// the new file starts with the run's arguments and the old run exits 0 once
// the new copy has confirmed that it runs; a refused package, or a new
// version that does not confirm, leaves the file as it was.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/install_checks.hpp"
#include "app/minisign_signer.hpp"
#include "app/update_server.hpp"
#include "json/writer.hpp"
#include "platform/self_update.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vyk::app {
namespace {

using testing::read_file;

// The new version: answers "--version" as the program does, and records
// that it was started, and with which arguments.
const std::string kAnswersVersion = "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'VYK ZELT v0.11.0'; exit 0; }\n";
const std::string kNewVersion = kAnswersVersion + "printf '%s\\n' started \"$@\" > \"$VYK_UPDATE_MARKER\"\n";

// `text` as it stands inside a JSON string.
std::string json_text(const std::string& text) {
  std::string quoted;
  json::append_string(quoted, text);
  return quoted.substr(1, quoted.size() - 2);
}

class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = folder.path() / "update_probe";
    std::filesystem::copy_file(VYK_UPDATE_PROBE, probe);
    original = read_file(probe);
  }

  // Runs the probe copy with `variables` set; its exit code, with its
  // standard output in `output` and its standard error in `errors`.
  int run_probe(const std::string& endpoint, const std::string& args, const std::string& variables = "") {
    const auto out = folder.path() / "stdout.txt";
    const auto err = folder.path() / "stderr.txt";
    const std::string command = "VYK_TEST_UPDATE_ENDPOINT='" + endpoint + "' VYK_TEST_UPDATE_PUBKEY='" +
                                signer.public_key() + "' VYK_UPDATE_MARKER='" + marker().string() +
                                "' VYK_TEST_APP_ID='vyk-install-test-" + std::to_string(::getpid()) + "' " + variables +
                                " '" + probe.string() + "' " + args + " > '" + out.string() + "' 2> '" + err.string() +
                                "'";
    const int status = std::system(command.c_str());
    output = read_file(out);
    errors = read_file(err);
    std::filesystem::remove(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path marker() const { return folder.path() / "started.txt"; }

  // Serves `package` and a manifest offering it as 0.11.0 under /{name}/.
  std::string offer(const std::string& package, const std::string& signature, const std::string& name = "a") {
    const std::string folder = "/" + name;
    server.serve_text(folder + "/package", package, "application/octet-stream");
    server.serve_text(folder + "/vyk-zelt/manifest.json",
                      R"({"version":"0.11.0","platforms":{"linux-x86_64":{"url":")" + server.url(folder + "/package") +
                          R"(","signature":")" + signature + R"("}}})");
    return server.url(folder + "/vyk-zelt/manifest.json");
  }

  testing::TempDir folder;
  testing::MinisignSigner signer;
  testing::UpdateServer server;
  std::filesystem::path probe;
  std::string original;
  std::string output;
  std::string errors;
};

TEST_F(UpdateInstallTest, TheNewVersionReplacesTheProgramOnceItConfirmsThatItRuns) {
  const std::string stand_in = read_file(VYK_UPDATE_STAND_IN);
  ASSERT_FALSE(stand_in.empty());
  const auto endpoint = offer(stand_in, signer.sign(stand_in));
  // The deadline only guards against a hang.
  EXPECT_EQ(run_probe(endpoint, "--install --minimised 'two words'", "VYK_TEST_UPDATE_CONFIRM_MS=120000"), 0) << errors;
  // The package arrives in many pieces: the first event and the last two.
  EXPECT_TRUE(output.starts_with(
      "{\"event\":\"update-found\",\"payload\":{\"fromVersion\":\"0.10.1\",\"version\":\"0.11.0\"}}\n"));
  EXPECT_TRUE(
      output.ends_with("{\"event\":\"update-progress\",\"payload\":{\"downloaded\":" + std::to_string(stand_in.size()) +
                       ",\"percent\":100,\"total\":" + std::to_string(stand_in.size()) +
                       "}}\n"
                       "{\"event\":\"update-installing\",\"payload\":null}\n"));
  EXPECT_NE(errors.find("new version started; exiting"), std::string::npos) << errors;
  EXPECT_TRUE(read_file(probe) == stand_in);
  struct stat info {};
  ASSERT_EQ(::stat(probe.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(testing::record_once_it_holds(marker(), "tidy\n"), "started\n--minimised\ntwo words\ntidy\n");
  // Nothing of the update is left beside the program.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"started.txt", "stdout.txt", "update_probe"}));
}

// A new version that passes the version check but then crashes at start, or
// never confirms that it runs: the old file is put back, the old run takes
// its claim again and runs on, and one WARN says why.
TEST_F(UpdateInstallTest, ANewVersionThatDoesNotConfirmIsRolledBack) {
  const std::string stand_in = read_file(VYK_UPDATE_STAND_IN);
  ASSERT_FALSE(stand_in.empty());
  const auto endpoint = offer(stand_in, signer.sign(stand_in));
  for (const auto& c : testing::rollback_cases(1500)) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(
        run_probe(endpoint, "--install", "VYK_STAND_IN=" + c.mode + " VYK_TEST_UPDATE_CONFIRM_MS=" + c.confirm_ms), 1);
    testing::expect_rolled_back(output, errors, c.reason);
    EXPECT_TRUE(read_file(probe) == original);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"stdout.txt", "update_probe"}));
    EXPECT_FALSE(std::filesystem::exists(marker()));
  }
  // The old program is back and runs: a check with nothing newer succeeds.
  server.serve_text("/none/manifest.json", R"({"version":"0.10.1","url":"http://127.0.0.1:9/p","signature":"c2ln"})");
  EXPECT_EQ(run_probe(server.url("/none/manifest.json"), "--install"), 0) << errors;
}

// The hand-over to the new copy ends the old run through the program's exit
// path: a write still pending on its file writer (here, one held back until
// that exit has begun) reaches the disk before the old run exits.
TEST_F(UpdateInstallTest, TheHandOverWaitsForAPendingWrite) {
  const std::string stand_in = read_file(VYK_UPDATE_STAND_IN);
  ASSERT_FALSE(stand_in.empty());
  const auto endpoint = offer(stand_in, signer.sign(stand_in));
  const auto saved = folder.path() / "saved.txt";
  // The deadline only guards against a hang.
  EXPECT_EQ(
      run_probe(endpoint, "--install --pending-write '" + saved.string() + "'", "VYK_TEST_UPDATE_CONFIRM_MS=120000"), 0)
      << errors;
  EXPECT_EQ(read_file(saved), "written");
  EXPECT_TRUE(read_file(probe) == stand_in);
}

// A correctly signed package is installed only when it runs here and names
// the offered version; otherwise the program's file stays, nothing is left
// beside it, and nothing is started. A file that answers but then cannot be
// started is put back.
TEST_F(UpdateInstallTest, APackageThatDoesNotRunHereNeverReplacesTheProgram) {
  struct Case {
    const char* name;
    std::string package;
    std::string error;
  };
  const std::string elf_of_another_machine = std::string(
                                                 "\x7f"
                                                 "ELF\x02\x01\x01\0",
                                                 8) +
                                             std::string(56, '\x01');
  const Case cases[] = {
      {"random bytes", "\x13\x37 not a program \xff\xfe", "the new version does not run here: "},
      {"another architecture", elf_of_another_machine, "the new version does not run here: "},
      {"fails", "#!/bin/sh\nexit 3\n", "the new version does not run here: it ended with code 3"},
      {"another version", "#!/bin/sh\necho 'VYK ZELT v0.10.1'\n",
       "the new version does not run here: it answered \"VYK ZELT v0.10.1\\n\""},
      {"no longer executable once checked",
       "#!/bin/sh\n[ \"$1\" = --version ] && { chmod a-x \"$0\"; echo 'VYK ZELT v0.11.0'; exit 0; }\n",
       "the new version did not start: "},
  };
  int served = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto endpoint = offer(c.package, signer.sign(c.package), "case" + std::to_string(++served));
    EXPECT_EQ(run_probe(endpoint, "--install"), 1);
    const auto failed = output.rfind("{\"event\":\"update-failed\",\"payload\":{\"error\":\"");
    ASSERT_NE(failed, std::string::npos) << output;
    EXPECT_NE(output.substr(failed).find(json_text(c.error)), std::string::npos) << output;
    EXPECT_EQ(read_file(probe), original);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"stdout.txt", "update_probe"}));
  }
}

// What a kill during an installation leaves beside the program is removed
// at the next start; anything else there stays.
TEST(SelfUpdate, LeftoversOfAnInterruptedInstallAreRemoved) {
  testing::TempDir folder;
  const auto program = folder.write("vyk-zelt", "program");
  for (const char* name : {".vyk-zelt.update-a1B2c3", ".vyk-zelt.previous-4242", "vyk-zelt.update-x",
                           ".other.update-a1B2c3", "notes.txt"}) {
    folder.write(name, "x");
  }
  std::filesystem::create_directory(folder.path() / ".vyk-zelt.update-folder");
  std::filesystem::create_symlink(program, folder.path() / ".vyk-zelt.previous-link");

  platform::remove_replaced_copies(program);

  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{".other.update-a1B2c3", ".vyk-zelt.previous-link", ".vyk-zelt.update-folder",
                                      "notes.txt", "vyk-zelt", "vyk-zelt.update-x"}));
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
  EXPECT_TRUE(platform::replacement_blocked(file).ok());
  EXPECT_FALSE(platform::replacement_blocked(folder.path()).ok());
  EXPECT_FALSE(platform::replacement_blocked(folder.path() / "missing").ok());
  if (::geteuid() != 0) {  // permissions do not bind root
    std::filesystem::permissions(folder.path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(platform::replacement_blocked(file).ok());
  }
}

// A descriptor this run opened without close-on-exec (as libcurl opens its
// sockets) does not reach the new copy.
TEST(SelfUpdate, TheNewCopyStartsWithOnlyTheStandardDescriptors) {
  testing::TempDir folder;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);  // no close-on-exec
  const int leaked = pipe_ends[1];
  const auto marker = folder.path() / "descriptor.txt";
  const std::string script = "if [ -e /proc/$$/fd/" + std::to_string(leaked) +
                             " ]; then r=open; else r=closed; fi; echo $r > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
  ASSERT_TRUE(platform::start_detached("/bin/sh", {"-c", script, marker.string()}).ok());
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  // The copy runs detached: wait for its answer.
  testing::wait_until([&] { return std::filesystem::exists(marker); }, std::chrono::seconds(30));
  EXPECT_EQ(read_file(marker), "closed\n");
}

}  // namespace
}  // namespace vyk::app
