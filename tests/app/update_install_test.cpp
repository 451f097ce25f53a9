// Installing an update over the program's own file, through update_probe run
// from a copy in a temporary folder: exactly the verified bytes replace it,
// the new file starts with the run's arguments and the old run exits 0 once
// the new copy has confirmed that it runs; a refused package, or a new
// version that does not confirm, leaves the file as it was.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/install_checks.hpp"
#include "app/minisign_signer.hpp"
#include "app/start_confirmation.hpp"
#include "app/update_server.hpp"
#include "json/writer.hpp"
#include "platform/pending_update.hpp"
#include "platform/self_update.hpp"
#include "support/log_capture.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

extern char** environ;

namespace vyk::app {
namespace {

using testing::read_file;

// Waits until the child `pid` has ended (the guard only stops a hang: then
// it is killed); its wait status.
int wait_for_child(pid_t pid) {
  int status = 0;
  if (!testing::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return status;
}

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

  // The shell command that runs the probe copy with `variables` set, its
  // standard output and error going to files beside it.
  std::string probe_command(const std::string& endpoint, const std::string& args, const std::string& variables) {
    return "exec env VYK_TEST_UPDATE_ENDPOINT='" + endpoint + "' VYK_TEST_UPDATE_PUBKEY='" + signer.public_key() +
           "' VYK_UPDATE_MARKER='" + marker().string() + "' VYK_TEST_APP_ID='vyk-install-test-" +
           std::to_string(::getpid()) + "' " + variables + " '" + probe.string() + "' " + args + " > '" +
           out_path().string() + "' 2> '" + err_path().string() + "'";
  }

  // Runs the probe copy with `variables` set; its exit code, with its
  // standard output in `output` and its standard error in `errors`.
  int run_probe(const std::string& endpoint, const std::string& args, const std::string& variables = "") {
    const int status = std::system(probe_command(endpoint, args, variables).c_str());
    read_outputs();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Starts the probe copy as run_probe does, without waiting for it; its
  // process id. It starts with SIGTERM and SIGINT as the system gives them.
  pid_t start_probe(const std::string& endpoint, const std::string& args, const std::string& variables) {
    const std::string command = probe_command(endpoint, args, variables);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
  }

  // The probe's outputs into `output` and `errors`; the standard error file
  // is removed.
  void read_outputs() {
    output = read_file(out_path());
    errors = read_file(err_path());
    std::filesystem::remove(err_path());
  }

  std::filesystem::path out_path() const { return folder.path() / "stdout.txt"; }
  std::filesystem::path err_path() const { return folder.path() / "stderr.txt"; }

  std::filesystem::path marker() const { return folder.path() / "started.txt"; }

  // An install whose new copy (the stand-in) takes over the update and then
  // waits without confirming: the old run and the new copy, once the new
  // copy has recorded its process id (-1 for what did not start or record).
  struct WaitingInstall {
    std::string endpoint;
    pid_t old_run = -1;
    pid_t new_copy = -1;
  };
  WaitingInstall start_install_that_waits(const std::string& stand_in) {
    WaitingInstall install{offer(stand_in, signer.sign(stand_in))};
    // The confirmation's deadline only guards against a hang.
    install.old_run =
        start_probe(install.endpoint, "--install", "VYK_STAND_IN=wait-after-claim VYK_TEST_UPDATE_CONFIRM_MS=600000");
    if (install.old_run <= 0) return install;
    std::string record;
    testing::wait_until([&] {
      record = read_file(marker());
      return !record.empty();
    });
    if (!record.empty()) install.new_copy = static_cast<pid_t>(std::stol(record));
    return install;
  }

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

// An end asked for while the new copy has not confirmed yet (SIGTERM, as
// at a log-out):
// - of the old run: before it ends, the new copy is stopped and the old file
//   put back, with one WARN; then it ends as the signal asked;
// - of the new copy: no crash, but the user's word. The old file is put
//   back, and the old run ends too, with code 0, instead of running on
//   beside nothing the user wanted.
TEST_F(UpdateInstallTest, AnEndAskedForBeforeTheConfirmationPutsTheOldVersionBackAndEndsTheOldRun) {
  const std::string stand_in = read_file(VYK_UPDATE_STAND_IN);
  ASSERT_FALSE(stand_in.empty());
  const struct {
    const char* name;
    bool to_the_old_run;
    std::string warning;
  } cases[] = {
      {"the old run", true,
       "the new version 0.11.0 did not start: the old version was asked to end while it waited for the "
       "confirmation; the old version was put back; ending as asked"},
      {"the new copy", false,
       "the new version 0.11.0 did not start: it was ended before it confirmed that it runs; the old version was "
       "put back; ending as asked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marker());
    const auto [endpoint, old_run, new_copy] = start_install_that_waits(stand_in);
    ASSERT_GT(old_run, 0);
    ASSERT_GT(new_copy, 0) << read_file(err_path());

    ASSERT_EQ(::kill(c.to_the_old_run ? old_run : new_copy, SIGTERM), 0);
    const int status = wait_for_child(old_run);
    read_outputs();
    if (c.to_the_old_run) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    EXPECT_TRUE(testing::warned(errors, c.warning)) << errors;
    EXPECT_TRUE(testing::has_exited(new_copy));
    EXPECT_TRUE(read_file(probe) == original);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"started.txt", "stdout.txt", "update_probe"}));
  }
}

// The old run is killed while the update is on trial, and the new copy then
// ends without confirming: nobody is left to put the old file back, and it
// stays. The next start of the new version finds that its earlier start
// never confirmed, or that the old run had taken the update back: it puts
// the old version back and starts it with its own arguments, with one WARN,
// and ends. The second case is what a kill (or a power loss) between the
// taking back and the old file's return leaves: the marker has become the
// rollback record, the old file is still kept.
TEST_F(UpdateInstallTest, AStartAfterAnUnfinishedUpdateWhoseOldRunWasKilledPutsTheOldVersionBack) {
  const std::string stand_in = read_file(VYK_UPDATE_STAND_IN);
  ASSERT_FALSE(stand_in.empty());
  const struct {
    const char* name;
    bool taken_back;
    std::string why;
  } cases[] = {
      {"killed while it waited", false, "version 0.11.0 did not confirm that it runs at an earlier start"},
      {"killed as it put the old file back", true, "version 0.11.0 was being taken back when the old version ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marker());
    const auto [endpoint, old_run, new_copy] = start_install_that_waits(stand_in);
    ASSERT_GT(old_run, 0);
    ASSERT_GT(new_copy, 0) << read_file(err_path());
    ASSERT_EQ(::kill(old_run, SIGKILL), 0);
    wait_for_child(old_run);
    ASSERT_EQ(::kill(new_copy, SIGKILL), 0);
    ASSERT_TRUE(testing::wait_until([&] { return testing::has_exited(new_copy); }));
    read_outputs();

    const std::string id = std::to_string(old_run);
    EXPECT_TRUE(read_file(probe) == stand_in);
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{".update_probe.pending-" + id, ".update_probe.previous-" + id,
                                        ".update_probe.started-" + id, "started.txt", "stdout.txt", "update_probe"}));
    if (c.taken_back) {
      std::filesystem::rename(folder.path() / (".update_probe.pending-" + id),
                              folder.path() / (".update_probe.rollback-" + id));
    }

    const auto old_started = folder.path() / "old-started.txt";
    EXPECT_EQ(run_probe(endpoint, "--record '" + old_started.string() + "' --minimised 'two words'"), 0) << errors;
    EXPECT_TRUE(testing::warned(errors, c.why + "; the old version was put back and starts now")) << errors;
    EXPECT_TRUE(read_file(probe) == original);
    // The old version runs, with the same arguments, and once it has run
    // nothing of the update is left beside it.
    EXPECT_EQ(testing::record_once_it_holds(old_started, "two words\n"),
              "old version started\n--minimised\ntwo words\n");
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"old-started.txt", "started.txt", "stdout.txt", "update_probe"}));
    std::filesystem::remove(old_started);
  }
}

// A launch while the old run hands over to the new copy (here the new copy
// takes long to reach its claim, as a loaded machine's exec and library
// loading do) finds the claim held and hands its arguments to the new copy:
// afterwards only the new copy runs, from the new file.
TEST_F(UpdateInstallTest, ALaunchDuringTheHandOverReachesTheNewCopy) {
  const std::string stand_in = read_file(VYK_UPDATE_STAND_IN);
  ASSERT_FALSE(stand_in.empty());
  const auto endpoint = offer(stand_in, signer.sign(stand_in));
  // The deadline only guards against a hang.
  const pid_t old_run =
      start_probe(endpoint, "--install --minimised",
                  "VYK_STAND_IN_CLAIM_DELAY_MS=1000 VYK_STAND_IN_LAUNCHES=1 VYK_TEST_UPDATE_CONFIRM_MS=120000");
  ASSERT_GT(old_run, 0);
  const auto starting = folder.path() / "started.txt.starting";
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(starting); }));

  // The launch runs the program's file: the new version, in the hand-over.
  const std::string launch = "env VYK_UPDATE_MARKER='" + (folder.path() / "launch.txt").string() +
                             "' VYK_TEST_APP_ID='vyk-install-test-" + std::to_string(::getpid()) + "' '" +
                             probe.string() + "' 'second launch' 2> '" + (folder.path() / "launch.err").string() + "'";
  const int launched = std::system(launch.c_str());
  EXPECT_TRUE(WIFEXITED(launched) && WEXITSTATUS(launched) == 0)
      << "wait status " << launched << ": " << read_file(folder.path() / "launch.err");

  EXPECT_EQ(WEXITSTATUS(wait_for_child(old_run)), 0);
  read_outputs();
  EXPECT_NE(errors.find("new version started; exiting"), std::string::npos) << errors;
  EXPECT_EQ(testing::record_once_it_holds(marker(), "tidy\n"), "started\n--minimised\ntidy\n");
  EXPECT_EQ(read_file(folder.path() / "started.txt.launch"), "second launch second launch\n") << errors;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "launch.txt"));
  EXPECT_TRUE(read_file(probe) == stand_in);
}

// After a version that did not start was put back, the run goes on
// checking, from the program's file as it knew it at start: a later version
// offered in the same run installs.
TEST_F(UpdateInstallTest, ALaterVersionInstallsAfterARollbackInTheSameRun) {
  const std::string stand_in = read_file(VYK_UPDATE_STAND_IN);
  ASSERT_FALSE(stand_in.empty());
  const std::string crashes = "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'VYK ZELT v0.11.0'; exit 0; }\nexit 139\n";
  server.serve_text("/first/package", crashes, "application/octet-stream");
  server.serve_text("/later/package", stand_in, "application/octet-stream");
  const auto offer_of = [&](const std::string& version, const std::string& name, const std::string& package) {
    return R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" +
           server.url("/" + name + "/package") + R"(","signature":")" +
           signer.sign(package, false, "version:" + version) + R"("}}})";
  };
  const std::string first = offer_of("0.11.0", "first", crashes);
  const std::string later = offer_of("0.11.1", "later", stand_in);
  std::atomic<int> asked{0};
  server.http().Get("/vyk-zelt/manifest.json", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(asked++ == 0 ? first : later, "application/json");
  });
  // The deadline only guards against a hang.
  EXPECT_EQ(run_probe(server.url("/vyk-zelt/manifest.json"), "--install --checks 2",
                      "VYK_STAND_IN_VERSION=0.11.1 VYK_TEST_UPDATE_CONFIRM_MS=120000"),
            0)
      << errors;
  EXPECT_TRUE(testing::warned(errors,
                              "the new version 0.11.0 did not start: it ended before confirming that it runs; the old "
                              "version was put back and runs on; it is not installed again in this run"))
      << errors;
  EXPECT_NE(errors.find("new version started; exiting"), std::string::npos) << errors;
  EXPECT_EQ(testing::record_once_it_holds(marker(), "tidy\n"), "started\ntidy\n");
  EXPECT_TRUE(read_file(probe) == stand_in);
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
  // A kept file whose rollback record is there is still to go back.
  for (const char* name :
       {".vyk-zelt.update-a1B2c3", ".vyk-zelt.previous-4242", ".vyk-zelt.started-4242", "vyk-zelt.update-x",
        ".other.update-a1B2c3", "notes.txt", ".vyk-zelt.previous-77", ".vyk-zelt.rollback-77"}) {
    folder.write(name, "x");
  }
  std::filesystem::create_directory(folder.path() / ".vyk-zelt.update-folder");
  std::filesystem::create_symlink(program, folder.path() / ".vyk-zelt.previous-link");

  platform::remove_replaced_copies(program);

  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{".other.update-a1B2c3", ".vyk-zelt.previous-77", ".vyk-zelt.previous-link",
                                      ".vyk-zelt.rollback-77", ".vyk-zelt.update-folder", "notes.txt", "vyk-zelt",
                                      "vyk-zelt.update-x"}));
}

// An update's kept old file is put back, started or removed only when it is
// a regular file of the user's; anything else in its place (another user's
// file, a link, a folder) stays as it is, and the update beside it is
// discarded with one WARN. With nothing kept (an install killed before its
// swap) there is nothing to put back or to confirm: the marker goes quietly.
// Each kind meets an update whose old run is gone and whose earlier start
// never confirmed (the install killed before its swap: no start at all).
TEST(SelfUpdate, OnlyTheUsersOwnRegularKeptFileIsPutBackStartedOrRemoved) {
  enum class Kind { own, another_users, link, folder, nothing };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {{"the user's regular file", Kind::own},
               {"another user's file", Kind::another_users},
               {"a link", Kind::link},
               {"a folder", Kind::folder},
               {"nothing", Kind::nothing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == Kind::another_users && ::geteuid() != 0) {
      GTEST_LOG_(INFO) << "skipped: only root can give a file to another user";
      continue;
    }
    testing::TempDir folder;
    const auto program = folder.write("vyk-zelt", "new program");
    const auto elsewhere = folder.write("elsewhere", "someone else's program");
    folder.write(".vyk-zelt.pending-4242", "");
    // An earlier start's record; an install killed before its swap left none.
    if (c.kind != Kind::nothing) folder.write(".vyk-zelt.started-4242", "1");
    const auto kept = folder.path() / ".vyk-zelt.previous-4242";
    switch (c.kind) {
      case Kind::own: folder.write(kept.filename().string(), "old program"); break;
      case Kind::another_users:
        folder.write(kept.filename().string(), "old program");
        ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
        break;
      case Kind::link: std::filesystem::create_symlink(elsewhere, kept); break;
      case Kind::folder: std::filesystem::create_directory(kept); break;
      case Kind::nothing: break;
    }
    const bool own = c.kind == Kind::own;
    const bool foreign = !own && c.kind != Kind::nothing;

    auto found = platform::UpdateOnTrial::find(program);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kept_file(), own       ? platform::UpdateOnTrial::KeptFile::own
                                    : foreign ? platform::UpdateOnTrial::KeptFile::foreign
                                              : platform::UpdateOnTrial::KeptFile::none);
    // Removal: only the user's own file goes, also among the leftovers.
    EXPECT_TRUE(found[0].remove_old_file());
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(kept)), foreign);
    platform::remove_replaced_copies(program);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(kept)), foreign);
    if (own) folder.write(kept.filename().string(), "old program");
    // Put back: only the user's own file takes the program's place.
    EXPECT_EQ(found[0].put_old_version_back().ok(), own);
    EXPECT_EQ(testing::read_file(program), own ? "old program" : "new program");
    EXPECT_EQ(testing::read_file(elsewhere), "someone else's program");
    if (own) continue;  // its start is the install test's: it ends the process that starts it

    // Start: the update is discarded, with one WARN when something else
    // stands in the kept file's place, which stays; nothing is confirmed.
    testing::LogCapture log;
    auto confirmation = take_over_pending_update({program, "0.11.0", {}, nullptr});
    EXPECT_FALSE(confirmation.unconfirmed());
    confirmation.confirm();
    const std::vector<std::string> warned = {kept.string() +
                                             " is not a file of this user's; the update beside it is discarded"};
    EXPECT_EQ(log.messages("WARN"), foreign ? warned : std::vector<std::string>{});
    EXPECT_EQ(log.messages("INFO"), std::vector<std::string>{});
    const std::vector<std::string> left = {".vyk-zelt.previous-4242", "elsewhere", "vyk-zelt"};
    EXPECT_EQ(folder.names(), foreign ? left : (std::vector<std::string>{"elsewhere", "vyk-zelt"}));
    EXPECT_EQ(testing::read_file(program), "new program");
  }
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
