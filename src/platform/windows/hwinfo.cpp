/*
 * Finds a CPU temperature in a shared-memory sensor block. read_hwinfo_cpu_temp tries each name in
 * kHwinfoMappingNames through the opener, and parse_hwinfo_block checks the block's header and
 * walks its elements. hwinfo_label_score ranks the label of each temperature element; the highest
 * score wins, and a tie goes to the hotter value. The first mapping that yields a value ends the
 * search. Multi-byte fields are assembled byte by byte as little-endian, so the read does not
 * depend on the block's alignment.
 */
#include "platform/windows/hwinfo.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "json/utf8.hpp"
#include "text/ascii_case.hpp"
#include "text/split.hpp"

namespace vyk::platform::windows {
namespace {

constexpr std::uint32_t kSignature = 0x6E497948;  // "HyIn"
constexpr std::uint32_t kVersion = 2;
constexpr std::uint64_t kHeaderSize = 44;
constexpr std::uint64_t kMinElementSize = 300;
constexpr std::uint64_t kLabelOffset = 12;
constexpr std::uint64_t kLabelSize = 128;
constexpr std::uint64_t kValueOffset = 284;
constexpr std::uint32_t kTemperatureType = 1;

// Callers keep offset + 3 inside the block, which the header and element bounds checks guarantee.
std::uint32_t read_u32(std::span<const std::uint8_t> block, std::uint64_t offset) {
  return static_cast<std::uint32_t>(block[offset]) | static_cast<std::uint32_t>(block[offset + 1]) << 8 |
         static_cast<std::uint32_t>(block[offset + 2]) << 16 | static_cast<std::uint32_t>(block[offset + 3]) << 24;
}

// The bits are built from the highest byte down and then copied into a double, which avoids a
// misaligned or type-punned read.
double read_f64(std::span<const std::uint8_t> block, std::uint64_t offset) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | block[offset + static_cast<std::uint64_t>(i)];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Labels arrive lowercased, and the tests run in order, so the first match decides: "core 3
// (ccd1)" has no tctl, tdie, package, cpu prefix or peci, so it scores 60.
std::optional<int> hwinfo_label_score(std::string_view label) {
  if (!text::contains(label, "cpu") && !text::contains(label, "core") && !text::contains(label, "tctl") &&
      !text::contains(label, "tdie")) {
    return std::nullopt;
  }
  if (text::contains(label, "tctl") || text::contains(label, "tdie")) return 100;
  if (text::contains(label, "package")) return 90;
  // Only a bare "cpu" or a label starting with "cpu " qualifies here. Because this test comes
  // before the peci test, "cpu (peci)" scores 80, not 85.
  if ((label == "cpu" || label.starts_with("cpu ")) && !text::contains(label, "core") &&
      !text::contains(label, "voltage") && !text::contains(label, "clock")) {
    return 80;
  }
  if (text::contains(label, "peci")) return 85;
  if (text::contains(label, "ccd")) return 60;
  if (text::contains(label, "core (average)") || text::contains(label, "core average")) return 50;
  // Voltage and clock rows that mention a core, such as "core 0 clock", score nothing.
  if (text::contains(label, "core") && !text::contains(label, "voltage") && !text::contains(label, "clock")) return 30;
  return std::nullopt;
}

std::optional<double> parse_hwinfo_block(std::span<const std::uint8_t> block) {
  // A block shorter than the header cannot have any of the offsets below read.
  if (block.size() < kHeaderSize) return std::nullopt;
  if (read_u32(block, 0) != kSignature || read_u32(block, 4) != kVersion) return std::nullopt;
  const std::uint64_t section = read_u32(block, 32);
  const std::uint64_t element_size = read_u32(block, 36);
  const std::uint64_t count = read_u32(block, 40);
  // An element size of at least 300 keeps each element's label and its 8-byte value, which ends at
  // byte 292, inside the element.
  if (element_size < kMinElementSize || count < 1) return std::nullopt;
  // A block that claims more than it holds is not read at all.
  if (section > block.size() || count > (block.size() - section) / element_size) return std::nullopt;

  std::optional<double> best;
  int best_score = -1;
  for (std::uint64_t index = 0; index < count; ++index) {
    // The bounds check above keeps every element inside the block: section 44 with two elements of
    // 300 bytes needs 644 bytes.
    const std::uint64_t element = section + index * element_size;
    if (read_u32(block, element) != kTemperatureType) continue;
    const double value = read_f64(block, element + kValueOffset);
    // Values that are not finite or lie outside 5 to 125 °C are skipped before the label is read.
    if (!std::isfinite(value) || value < 5.0 || value > 125.0) continue;
    const auto* label_start = reinterpret_cast<const char*>(block.data() + element + kLabelOffset);
    // The label field is a fixed 128 bytes; it is cut at its first NUL, or kept whole when it has
    // none.
    std::string_view raw(label_start, kLabelSize);
    raw = raw.substr(0, raw.find('\0'));
    // The label is made valid UTF-8 and lowercased so that the scorer's lowercase substrings
    // match.
    const std::string label = text::ascii_lower(json::to_valid_utf8(raw));
    const auto score = hwinfo_label_score(label);
    if (!score) continue;
    // Scores are at least 30, so best holds a value whenever a tie is possible. A tdie row at 61.0
    // beats a package row at 70.0, while two package rows keep the hotter one.
    if (*score > best_score || (*score == best_score && value > *best)) {
      best_score = *score;
      best = value;
    }
  }
  return best;
}

std::optional<double> read_hwinfo_cpu_temp(const SharedMemoryOpener& open) {
  for (std::string_view name : kHwinfoMappingNames) {
    auto block = open(name);
    // A mapping that does not exist, or whose block fails the checks, moves on to the next name.
    if (!block) continue;
    if (auto value = parse_hwinfo_block(*block)) return value;
  }
  return std::nullopt;
}

}  // namespace vyk::platform::windows
