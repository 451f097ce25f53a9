/*
 * Stops leftover miner processes and deletes leftover items in the data folder, counting and
 * logging each outcome. Process stopping goes through the MinerProcesses interface, so tests can
 * pass their own list. Folder work goes through one FolderHandle, and every entry is named
 * relative to it. The detached thread started by start_legacy_cleanup runs the whole pass once.
 */
#include "app/legacy_cleanup.hpp"

#include <exception>
#include <string>
#include <thread>

#include "app/legacy_miner_rule.hpp"
#include "config/data_dir.hpp"
#include "log/guarded.hpp"
#include "log/logging.hpp"
#include "platform/folder_handle.hpp"
#include "platform/named_thread.hpp"

namespace vyk::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = kLegacyCleanupLogTarget;
constexpr std::string_view kThreadName = "vyk-legacy-cleanup";

// The miner folder: a real folder is emptied and deleted; a link to a folder
// is deleted itself, and what it leads to is never touched.
bool remove_miner_folder(const platform::FolderHandle& folder, const fs::path& data_dir,
                         const platform::FolderEntry& miner) {
  const std::string name(kMinerFolderName);
  // A link is removed as a single entry, so its target is never reached.
  if (miner.is_link) return folder.remove_entry(name).ok();
  platform::TreeRemoval report;
  // The report callbacks receive paths relative to the folder; joining them with `data_dir` only
  // serves the log line.
  report.failed = [&](const fs::path& relative) {
    log::debug(kTarget, "could not remove {}", (data_dir / relative).string());
  };
  report.other_file_system = [&](const fs::path& relative) {
    log::warn(kTarget, "left {} alone: another file system is mounted there", (data_dir / relative).string());
  };
  // True only when the whole tree is gone; failed or skipped entries make it false.
  return folder.remove_tree(name, report);
}

}  // namespace

std::vector<platform::RunningProcess> SystemMinerProcesses::snapshot() {
  return platform::list_processes();
}

std::uint32_t SystemMinerProcesses::own_id() {
  return platform::current_process_id();
}

std::uint32_t SystemMinerProcesses::own_user() {
  return platform::current_user_id();
}

bool SystemMinerProcesses::stop(const platform::RunningProcess& process) {
  // A process whose executable is unknown is never stopped. The listed executable is passed on so
  // the platform can check it again before ending the process.
  return process.executable && platform::stop_process(process.pid, *process.executable);
}

std::uint64_t stop_legacy_miners(MinerProcesses& processes) {
  // The rule needs both values: this process is skipped by its id, and other users' processes by
  // the user.
  const ProcessOwner self{processes.own_id(), processes.own_user()};
  std::uint64_t stopped = 0;
  for (const auto& process : processes.snapshot()) {
    const auto name = legacy_miner_name(process, self);
    if (!name) continue;
    // A failed stop is logged and not counted; the loop goes on to the next process.
    if (processes.stop(process)) {
      ++stopped;
      log::warn(kTarget, "stopped miner {} (pid {}) left by an earlier version", *name, process.pid);
    } else {
      log::warn(kTarget, "could not stop miner {} (pid {})", *name, process.pid);
    }
  }
  return stopped;
}

std::uint64_t remove_legacy_items(const fs::path& data_dir) {
  // A relative path would depend on the working directory, so nothing is removed and 0 is
  // answered.
  if (!data_dir.is_absolute()) {
    log::debug(kTarget, "legacy cleanup: the data folder {} is not an absolute path; its files are left alone",
               data_dir.string());
    return 0;
  }
  const platform::FolderHandle folder(data_dir);
  // A folder that cannot be opened (missing included) yields 0 without a log line, and nothing is
  // created.
  if (!folder.is_open()) return 0;

  std::uint64_t removed = 0;
  const fs::path miner_path = data_dir / kMinerFolderName;
  // The miner folder counts as one item, and only when it is removed completely.
  if (const auto miner = folder.entry(std::string(kMinerFolderName));
      miner.kind == platform::FolderEntry::Kind::folder) {
    if (remove_miner_folder(folder, data_dir, miner)) {
      ++removed;
      log::info(kTarget, "removed the miner folder at {}", miner_path.string());
    } else {
      // A partial removal leaves the rest for the next start's pass.
      log::warn(kTarget, "could not fully remove {} — will try again next launch", miner_path.string());
    }
  }

  for (const auto file : kLegacyFiles) {
    const std::string name(file);
    // Only a regular file is deleted. A missing name, a folder or a link of the same name is
    // skipped without a log line.
    if (folder.entry(name).kind != platform::FolderEntry::Kind::regular_file) continue;
    // The removal result carries an error code whose message is logged; only a success is counted.
    if (auto removal = folder.remove_entry(name); !removal) {
      log::warn(kTarget, "could not remove {}: {}", (data_dir / name).string(), removal.error().message());
    } else {
      ++removed;
    }
  }
  return removed;
}

LegacyCleanupCounts run_legacy_cleanup(MinerProcesses& processes, const fs::path& data_dir) {
  LegacyCleanupCounts counts;
  // Processes are stopped before the files are removed.
  counts.stopped = stop_legacy_miners(processes);
  counts.removed = remove_legacy_items(data_dir);
  // One WARN summary when anything was done, otherwise a DEBUG line.
  if (counts.stopped > 0 || counts.removed > 0) {
    log::warn(kTarget, "legacy cleanup: stopped {} miner process(es), removed {} item(s) left by earlier versions",
              counts.stopped, counts.removed);
  } else {
    log::debug(kTarget, "legacy cleanup: nothing left over from the mining versions");
  }
  return counts;
}

void run_legacy_cleanup() {
  SystemMinerProcesses processes;
  run_legacy_cleanup(processes, config::data_dir());
}

void start_legacy_cleanup(const ThreadStarter& start_thread) {
  try {
    // The lambda captures nothing, so detaching leaves it nothing that could end with the caller.
    start_thread(std::string(kThreadName), kTarget, "legacy cleanup", [] { run_legacy_cleanup(); }).detach();
  } catch (const std::exception& error) {
    // No thread, no clean-up in this launch; start-up goes on.
    log::warn(kTarget, "could not start the legacy clean-up ({}); it is tried again at the next start", error.what());
  }
}

}  // namespace vyk::app
