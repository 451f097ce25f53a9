// The program's configuration, read once at start-up (after the environment
// files) and held by the runtime object, which passes it down; nothing else
// reads the program's variables. Never changes afterwards, so any thread may
// read it without a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "config/service_config.hpp"

namespace vyk::config {

// The updater's settings: the built-in endpoint and key. Test builds take
// VYK_TEST_UPDATE_ENDPOINT and VYK_TEST_UPDATE_PUBKEY (when set and not
// empty) in their place, VYK_TEST_DOWNLOAD_STALL_RATE (bytes a second) and
// VYK_TEST_DOWNLOAD_CEILING_MS for the package download's limits, and
// VYK_TEST_UPDATE_CONFIRM_MS for the new version's confirmation.
struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;
  std::optional<std::uint32_t> download_stall_bytes_per_sec;
  std::optional<std::chrono::milliseconds> download_ceiling;
  // How long a new version gets to confirm that it runs.
  std::optional<std::chrono::milliseconds> start_confirm_deadline;
};

struct ProgramConfig {
  ServiceConfig service;
  // VYK_PING_TARGET when set and not empty, else the built-in target.
  std::string ping_target;
  // VYK_UPDATE_INTERVAL_SECS as given; the update loop decides what it means.
  std::optional<std::string> update_interval_secs;
  // VYK_DEVTOOLS when set and UTF-8.
  std::optional<std::string> devtools;
  // A web-service exchange's whole deadline: 30 s. Test builds take
  // VYK_TEST_HTTP_DEADLINE_MS in its place, so stalls can be tested quickly.
  std::chrono::milliseconds http_deadline{std::chrono::seconds(30)};
  // The time between heartbeats: 60 s. Test builds take
  // VYK_TEST_HEARTBEAT_PERIOD_MS in its place, so a beat is seen in time.
  std::chrono::milliseconds heartbeat_period{std::chrono::seconds(60)};
  UpdaterConfig updater;
  // Test builds only, empty otherwise: the page the window opens in place of
  // the app's own (VYK_TEST_START_URL) and a script file run in the page
  // after its own (VYK_TEST_PAGE_SCRIPT).
  std::string test_start_url;
  std::string test_page_script;
};

// Loads the environment files and the service configuration (creating the
// rig id when there is none), then reads the other variables. Changes the
// process environment: call it only while no other thread runs.
ProgramConfig load_program_config();

// The updater's settings alone: no environment file is read and the data
// folder is left alone, so a probe of the updater can take them.
UpdaterConfig load_updater_config();

// VYK_PING_TARGET when set and not empty, else the built-in target.
std::string ping_target();

// The milliseconds a test variable gives: a whole number above 0; nullopt
// for anything else, or when the value is absent. Pure.
std::optional<std::chrono::milliseconds> parse_deadline_ms(const char* value);

}  // namespace vyk::config
