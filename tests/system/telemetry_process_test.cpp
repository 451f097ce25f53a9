// The process-wide GPU telemetry reader with this platform's real sources,
// with a stand-in `nvidia-smi` first on PATH. Its own test program, because
// the reader's cache and the library handle live for the whole process.
#include <gtest/gtest.h>

#include "app/app_state.hpp"

#include <algorithm>
#include <string>

#include "platform/library.hpp"
#include "platform/nvml.hpp"
#include "support/environment.hpp"
#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "system/telemetry.hpp"

namespace vyk::system {
namespace {

using vyk::testing::LogCapture;
using vyk::testing::TempDir;

TEST(ReadGpuTelemetry, FallsBackToNvidiaSmiOnPathAndCachesTheAnswer) {
  TempDir real_folder;
  app::AppState real({}, real_folder.path(), platform::system_clock());
  if (platform::SharedLibrary::open(platform::nvml_library_file_name()).ok()) {
    GTEST_SKIP() << "this machine has NVIDIA's library, which comes first";
  }
  LogCapture logs;
  TempDir dir;
  const vyk::testing::FakeTool nvidia_smi(dir.path() / "bin", "nvidia-smi");
  nvidia_smi.answer("0, NVIDIA GeForce RTX 3080, 45, 3, 1024, 10240, 25.50, 30, 210, 405\n");
  vyk::testing::ScopedEnv environment;
  environment.set(
      "PATH", (dir.path() / "bin").string() + vyk::testing::kPathSeparator + vyk::testing::env("PATH").value_or(""));

  auto rows = real.telemetry.read_gpu_telemetry();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "NVIDIA GeForce RTX 3080");
  EXPECT_EQ(rows[0].power_w, 25.5);
  EXPECT_EQ(rows[0].memory_clock_mhz, 405u);
  EXPECT_TRUE(logs.contains("NVML unavailable ("));

  EXPECT_EQ(real.telemetry.read_gpu_telemetry(), rows);  // within 2 s: from the cache
  const std::string calls = nvidia_smi.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 1) << calls;
}

}  // namespace
}  // namespace vyk::system
