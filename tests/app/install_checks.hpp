// Checks shared by the install tests of each system: what the probe logged,
// and the record the new copy leaves once it has run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/minisign_signer.hpp"
#include "support/wait.hpp"

namespace vyk::testing {

// Whether `log` holds exactly one line with `message`, at WARN.
inline bool warned(const std::string& log, const std::string& message) {
  const auto at = log.find(message);
  if (at == std::string::npos || log.find(message, at + 1) != std::string::npos) return false;
  const auto start = log.rfind('\n', at);
  const auto line_start = start == std::string::npos ? 0 : start + 1;
  return log.substr(line_start, at - line_start).find("WARN") != std::string::npos;
}

// A new copy that crashes at start, crashes after it took over the update
// (before it would confirm), or never confirms that it runs: the stand-in's
// mode, the confirmation deadline it gets and the reason the rollback gives.
// A crash ends the new copy however slow its start (its deadline only guards
// against a hang); the silent copy is waited for until `silent_ms`.
struct RollbackCase {
  std::string mode;
  std::string confirm_ms;
  std::string reason;
};

inline std::vector<RollbackCase> rollback_cases(int silent_ms) {
  const std::string silent = std::to_string(silent_ms);
  return {{"crash", "120000", "it ended before confirming that it runs"},
          {"crash-after-claim", "120000", "it ended before confirming that it runs"},
          {"silent", silent, "it did not confirm that it runs within " + silent + " ms"}};
}

// The probe's events and log after a rollback for `reason`: the page is told,
// one WARN says why, and the old run holds its claim again.
inline void expect_rolled_back(const std::string& output, const std::string& errors, const std::string& reason) {
  EXPECT_TRUE(output.ends_with(
      "{\"event\":\"update-failed\",\"payload\":{\"error\":\"the new version did not start: " + reason + "\"}}\n"))
      << output;
  EXPECT_TRUE(warned(errors, "the new version 0.11.0 did not start: " + reason +
                                 "; the old version was put back and runs on; it is not installed again in this run"))
      << errors;
  EXPECT_TRUE(errors.ends_with("instance held\n")) << errors;
}

// The new copy's record at `marker` once it holds `last_line` (it runs on
// after the old copy has ended), or as it stands when the guard passed.
inline std::string record_once_it_holds(const std::filesystem::path& marker, const std::string& last_line) {
  std::string record;
  wait_until([&] {
    record = read_file(marker);
    return record.find(last_line) != std::string::npos;
  });
  return record;
}

}  // namespace vyk::testing
