// Removes what the earlier mining versions left behind: their miner
// processes started from the product's folders, the "miner" folder and five
// marker and data files in the data folder. It runs once per start on a
// thread of its own and only writes log lines; nothing else depends on it.
//
// The folder work happens relative to one open handle of the data folder and
// never follows a link; nothing is done there when the data folder is not an
// absolute path. Processes are stopped through a handle after their
// executable has been checked again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/named_thread.hpp"
#include "platform/running_processes.hpp"

namespace vyk::app {

inline constexpr std::string_view kLegacyCleanupLogTarget = "vyk_zelt_lib::system::legacy_cleanup";
inline constexpr std::string_view kMinerFolderName = "miner";
// Legacy files directly in the data folder, in the order they are handled.
inline constexpr std::array<std::string_view, 5> kLegacyFiles = {
    "earnings.json", "kawpow-dag-too-big", "defender-exclusion.ok", "defender-consent.ok", "defender-declined.ok"};

// What the clean-up needs of the running processes. The real one serves the
// platform's process list; tests pass their own.
class MinerProcesses {
 public:
  virtual ~MinerProcesses() = default;
  virtual std::vector<platform::RunningProcess> snapshot() = 0;
  virtual std::uint32_t own_id() = 0;
  virtual std::uint32_t own_user() = 0;
  // Forcibly ends the process while its executable is still the one listed;
  // true once it has ended.
  virtual bool stop(const platform::RunningProcess& process) = 0;
};

// The system's processes, through the platform.
class SystemMinerProcesses : public MinerProcesses {
 public:
  std::vector<platform::RunningProcess> snapshot() override;
  std::uint32_t own_id() override;
  std::uint32_t own_user() override;
  bool stop(const platform::RunningProcess& process) override;
};

struct LegacyCleanupCounts {
  std::uint64_t stopped = 0;  // miner processes ended
  std::uint64_t removed = 0;  // the miner folder when gone completely, plus each legacy file deleted
};

// Stops every qualifying miner process; the number stopped. Thread-safe.
std::uint64_t stop_legacy_miners(MinerProcesses& processes);

// Deletes the miner folder and the legacy files in `data_dir`; the number of
// items removed. Never creates the folder. Thread-safe.
std::uint64_t remove_legacy_items(const std::filesystem::path& data_dir);

// The whole clean-up with its summary line. Never throws for a file-system
// or process failure; those are logged.
LegacyCleanupCounts run_legacy_cleanup(MinerProcesses& processes, const std::filesystem::path& data_dir);

// The clean-up of this machine's processes and this user's data folder.
void run_legacy_cleanup();

// Starts run_legacy_cleanup() on the detached thread "vyk-legacy-cleanup"
// (named within Linux's 15 bytes), through `start_thread`. When the thread
// cannot be created, one WARN says so and this launch does no clean-up.
// Whatever the clean-up throws is logged at ERROR and ends only that thread.
using ThreadStarter =
    std::function<std::thread(std::string, std::string_view, std::string_view, std::function<void()>)>;
void start_legacy_cleanup(const ThreadStarter& start_thread = platform::start_named_thread);

}  // namespace vyk::app
