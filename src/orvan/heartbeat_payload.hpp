// The heartbeat's body: one HeartbeatPayload collected from the rig's readers
// at each beat. The readers come in as functions so the assembly can be
// driven with fixture readings; `rig_heartbeat_readers` binds the rig's
// own. `build_heartbeat_payload` is as thread-safe as the readers it is
// given; the rest is pure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/host.hpp"
#include "records/news_records.hpp"
#include "records/page_records.hpp"
#include "system/rig_telemetry.hpp"
#include "system/telemetry.hpp"
#include "system/ui_frame_rate.hpp"

namespace vyk::orvan {

// What a beat reads, in the order it reads them.
struct HeartbeatReaders {
  std::function<records::GpuInfo()> detect_gpu;
  std::function<std::vector<system::GpuTelemetry>()> read_gpu_telemetry;
  std::function<std::string()> host_name;
  std::function<std::optional<double>()> cpu_temp_c;
  std::function<double()> cpu_usage_pct;
  std::function<platform::MemoryStatus()> memory_status;  // a fresh query
  std::function<std::uint64_t()> session_seconds;         // whole seconds since the process started
  std::function<std::optional<double>()> ui_fps;          // the page's last reported frame rate
};

// Whole hours of `seconds` (7,199 s give 1).
std::uint64_t whole_hours(std::uint64_t seconds);

// Share of RAM in use in percent; 0.0 when the total is 0.
double ram_used_pct(const platform::MemoryStatus& memory);

// Whether the hottest `temperature_c` of the rows is at or above the throttle
// temperature; nothing when no row has one. NaN never replaces a number, and
// a hottest value of NaN gives false.
std::optional<bool> is_throttled(const std::vector<system::GpuTelemetry>& rows);

// Reads every source once, in the order of `HeartbeatReaders`, and fills the
// thirty keys; the mining keys and `care_subscribed` are fixed. Never fails.
records::HeartbeatPayload build_heartbeat_payload(const HeartbeatReaders& readers, std::string rig_id,
                                                  std::optional<std::string> user_id,
                                                  std::uint64_t hours_since_last_service);

// The rig's readers: its telemetry, the page's last frame rate and the time
// since the process started by `clock`. All must outlive the readers.
HeartbeatReaders rig_heartbeat_readers(system::RigTelemetry& telemetry, const system::UiFrameRate& ui_frame_rate,
                                       const platform::Clock& clock);

}  // namespace vyk::orvan
