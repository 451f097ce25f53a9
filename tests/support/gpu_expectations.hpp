// Checks of a detected GPU record shared by the GPU query tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "records/page_records.hpp"

namespace vyk::testing {

inline void expect_info(const records::GpuInfo& info, records::GpuVendor vendor, const std::string& model,
                        std::uint32_t vram_mb, const std::optional<std::string>& driver) {
  EXPECT_EQ(info.vendor, vendor) << model;
  EXPECT_EQ(info.model, model);
  EXPECT_EQ(info.vram_mb, vram_mb) << model;
  EXPECT_EQ(info.driver_version, driver) << model;
}

// The record a failed detection gives.
inline void expect_failure_record(const records::GpuInfo& info) {
  expect_info(info, records::GpuVendor::unknown, "(detection failed)", 0, std::nullopt);
}

}  // namespace vyk::testing
