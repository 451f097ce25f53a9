// The records the page receives: the rig-health snapshot and its parts, the
// thermal and care-service states, the account and referral views, and the
// assistant chat's stream events. They are written as compact JSON with
// `json::to_compact`: every declared key, in declaration order, an absent
// optional as null, a non-finite number as null. C++ members are the
// snake_case of the JSON keys (`vramMb` is `vram_mb`).
//
// The page never sends these back; they still read by the same declarations
// (the test probe uses that). All functions are thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/record.hpp"

namespace vyk::records {

// Written as the lowercase word paired with each value in EnumTraits below, so nvidia becomes
// "nvidia"; a value added here needs a row there as well.
enum class GpuVendor { nvidia, amd, intel, unknown };

struct GpuInfo {
  // Defaults to unknown, which is written as "unknown" when no vendor was set.
  GpuVendor vendor = GpuVendor::unknown;
  std::string model;
  std::uint32_t vram_mb = 0;
  // When absent this writes "driverVersion":null; the key itself is always present.
  std::optional<std::string> driver_version;
};

// One disk's entry in the snapshot's disks array, with the keys listed in its RecordTraits from
// mount to removable.
struct DiskInfo {
  std::string mount;
  // Optional, so a disk without a name writes null, while mount, kind and file system are always
  // strings, possibly empty.
  std::optional<std::string> name;
  std::string kind;  // "hdd", "ssd" or "unknown"
  std::string file_system;
  double total_gb = 0;
  double free_gb = 0;
  bool removable = false;
};

// Five plain doubles that all start at 0, so a stat nobody filled is written as zeros rather than
// nulls.
struct TemperatureStat {
  double current = 0;
  double average_session = 0;
  double average_all_time = 0;
  double high = 0;
  double low = 0;
};

// Same shape as TemperatureStat, except that the first key is "currentPct" instead of "current".
struct UsageStat {
  double current_pct = 0;
  double average_session = 0;
  double average_all_time = 0;
  double high = 0;
  double low = 0;
};

// The page's main record; nested records such as gpu, gpuTemp and cpuUsage are written inline as
// objects, and disks as an array of DiskInfo objects.
struct SystemSnapshot {
  std::string hostname;
  std::uint64_t uptime_seconds = 0;
  std::uint64_t vyk_zelt_uptime_seconds = 0;
  std::string cpu_model;
  double ram_total_gb = 0;
  GpuInfo gpu;
  TemperatureStat gpu_temp;
  UsageStat gpu_usage;
  TemperatureStat cpu_temp;
  UsageStat cpu_usage;
  double ram_used_pct = 0;
  double disk_free_gb = 0;
  double disk_total_gb = 0;
  bool is_throttled = false;
  // These counters are not optional, so a 0 is written as 0 and the page cannot tell it from a
  // missing reading.
  std::uint32_t cpu_freq_mhz = 0;
  std::uint32_t gpu_clock_mhz = 0;
  std::uint32_t mem_clock_mhz = 0;
  std::uint32_t vram_used_mb = 0;
  std::uint32_t vram_total_mb = 0;
  double net_up_kbps = 0;
  double net_down_kbps = 0;
  // The only optional member of the snapshot itself; when absent it writes "netPingMs":null.
  std::optional<std::uint32_t> net_ping_ms;
  std::vector<DiskInfo> disks;
};

// The GPU temperature at and above which the rig counts as throttling.
inline constexpr double kThrottleCelsius = 83.0;

// throttle_c starts at kThrottleCelsius, so an unset status writes "throttleC":83; throttling is
// its own flag and is not computed here from hottest_c.
struct ThermalStatus {
  bool available = false;
  std::optional<double> hottest_c;
  double throttle_c = kThrottleCelsius;
  bool throttling = false;
};

// Whole-number hours and a whole-number percent, all unsigned; nothing here ties percent or
// service_due to the hour fields, so each is set on its own.
struct CareServiceState {
  std::uint64_t hours_since_last_service = 0;
  std::uint64_t threshold_hours = 0;
  std::uint64_t hours_until_service = 0;
  std::uint64_t percent = 0;
  bool service_due = false;
  std::uint64_t last_service_at = 0;
  std::uint32_t services_completed = 0;
  // Written as a JSON array of strings; an empty list writes [].
  std::vector<std::string> service_inclusions;
  double subscription_price_eur = 0;
  std::string booking_url;
  std::string subscribe_url;
};

// Unlike OrvanUser, email and display_name are required strings here, so only affiliate_tier can
// be written as null.
struct UserProfile {
  std::string id;
  std::string email;
  std::string display_name;
  std::optional<std::string> affiliate_tier;
  std::string referral_code;
  std::uint32_t total_referrals = 0;
  double total_affiliate_earnings_eur = 0;
};

struct AuthStatus {
  bool is_logged_in = false;
  // Null when absent; is_logged_in is a separate flag and is not derived from this member here.
  std::optional<UserProfile> user;
  std::optional<std::string> session_expires_at;  // always empty
};

struct ReferralOverview {
  std::string my_code;
  std::string my_tier;
  std::uint32_t total_referrals = 0;
  double total_earnings_eur = 0;
  double pending_payout_eur = 0;
  // Written as "rank":null when there is none; the other fields always carry a value.
  std::optional<std::uint32_t> rank;
};

// One leaderboard row; here affiliate_tier is a required string, unlike the optional tier in
// UserProfile.
struct LeaderboardRow {
  std::uint32_t rank = 0;
  std::string display_name;
  std::string affiliate_tier;
  std::uint32_t total_referrals = 0;
  double total_earnings_eur = 0;
};

// One event of the assistant chat's stream, written as an object whose first
// key "type" names the variant: {"type":"delta","text":...},
// {"type":"done","remaining":...} or {"type":"error","message":...,"quota":false}.
struct VitalsChatEvent {
  struct Delta {
    std::string text;
  };
  struct Done {
    // When absent this writes {"type":"done","remaining":null}; when present it is a signed 64-bit
    // count.
    std::optional<std::int64_t> remaining;
  };
  struct Error {
    std::string message;
    // Defaults to false, and the error() factory below always leaves it false.
    bool quota = false;
  };

  // A default-constructed event holds the first alternative, a Delta with empty text.
  std::variant<Delta, Done, Error> event;

  // The factories build the aggregate by brace initialisation; delta and error take their strings
  // by value and move them in.
  static VitalsChatEvent delta(std::string text) { return {Delta{std::move(text)}}; }
  static VitalsChatEvent done(std::optional<std::int64_t> remaining) { return {Done{remaining}}; }
  static VitalsChatEvent error(std::string message) { return {Error{std::move(message), false}}; }
};

}  // namespace vyk::records

namespace vyk::json {

// The array's declared size, 4, is the number of GpuVendor values, and each value is paired with
// exactly one word.
template <>
struct EnumTraits<records::GpuVendor> {
  static constexpr std::string_view name = "GpuVendor";
  static constexpr std::array<std::pair<records::GpuVendor, std::string_view>, 4> values{{
      {records::GpuVendor::nvidia, "nvidia"},
      {records::GpuVendor::amd, "amd"},
      {records::GpuVendor::intel, "intel"},
      {records::GpuVendor::unknown, "unknown"},
  }};
};

// In each RecordTraits, the order of the fields tuple is the order of keys in the written JSON,
// and the first argument of field is the JSON key.
template <>
struct RecordTraits<records::GpuInfo> {
  using R = records::GpuInfo;
  static constexpr std::string_view name = "GpuInfo";
  // vram_mb is written under "vramMb" and driver_version under "driverVersion"; renaming a C++
  // member leaves its key unchanged.
  static inline const auto fields =
      std::make_tuple(field("vendor", &R::vendor), field("model", &R::model), field("vramMb", &R::vram_mb),
                      field("driverVersion", &R::driver_version));
};

template <>
struct RecordTraits<records::DiskInfo> {
  using R = records::DiskInfo;
  static constexpr std::string_view name = "DiskInfo";
  static inline const auto fields = std::make_tuple(
      field("mount", &R::mount), field("name", &R::name), field("kind", &R::kind), field("fileSystem", &R::file_system),
      field("totalGb", &R::total_gb), field("freeGb", &R::free_gb), field("removable", &R::removable));
};

template <>
struct RecordTraits<records::TemperatureStat> {
  using R = records::TemperatureStat;
  static constexpr std::string_view name = "TemperatureStat";
  static inline const auto fields =
      std::make_tuple(field("current", &R::current), field("averageSession", &R::average_session),
                      field("averageAllTime", &R::average_all_time), field("high", &R::high), field("low", &R::low));
};

template <>
struct RecordTraits<records::UsageStat> {
  using R = records::UsageStat;
  static constexpr std::string_view name = "UsageStat";
  // averageSession, averageAllTime, high and low share their keys with TemperatureStat; only the
  // first key differs.
  static inline const auto fields =
      std::make_tuple(field("currentPct", &R::current_pct), field("averageSession", &R::average_session),
                      field("averageAllTime", &R::average_all_time), field("high", &R::high), field("low", &R::low));
};

template <>
struct RecordTraits<records::SystemSnapshot> {
  using R = records::SystemSnapshot;
  static constexpr std::string_view name = "SystemSnapshot";
  // Twenty-three keys, one for each SystemSnapshot member in struct order, from hostname first to
  // disks last.
  static inline const auto fields = std::make_tuple(
      field("hostname", &R::hostname), field("uptimeSeconds", &R::uptime_seconds),
      field("vykZeltUptimeSeconds", &R::vyk_zelt_uptime_seconds), field("cpuModel", &R::cpu_model),
      field("ramTotalGb", &R::ram_total_gb), field("gpu", &R::gpu), field("gpuTemp", &R::gpu_temp),
      field("gpuUsage", &R::gpu_usage), field("cpuTemp", &R::cpu_temp), field("cpuUsage", &R::cpu_usage),
      field("ramUsedPct", &R::ram_used_pct), field("diskFreeGb", &R::disk_free_gb),
      field("diskTotalGb", &R::disk_total_gb), field("isThrottled", &R::is_throttled),
      field("cpuFreqMhz", &R::cpu_freq_mhz), field("gpuClockMhz", &R::gpu_clock_mhz),
      field("memClockMhz", &R::mem_clock_mhz), field("vramUsedMb", &R::vram_used_mb),
      field("vramTotalMb", &R::vram_total_mb), field("netUpKbps", &R::net_up_kbps),
      field("netDownKbps", &R::net_down_kbps), field("netPingMs", &R::net_ping_ms), field("disks", &R::disks));
};

template <>
struct RecordTraits<records::ThermalStatus> {
  using R = records::ThermalStatus;
  static constexpr std::string_view name = "ThermalStatus";
  // The keys are hottestC and throttleC, and hottest_c writes null when absent.
  static inline const auto fields =
      std::make_tuple(field("available", &R::available), field("hottestC", &R::hottest_c),
                      field("throttleC", &R::throttle_c), field("throttling", &R::throttling));
};

template <>
struct RecordTraits<records::CareServiceState> {
  using R = records::CareServiceState;
  static constexpr std::string_view name = "CareServiceState";
  // Eleven keys in struct order, from hoursSinceLastService through subscribeUrl.
  static inline const auto fields = std::make_tuple(
      field("hoursSinceLastService", &R::hours_since_last_service), field("thresholdHours", &R::threshold_hours),
      field("hoursUntilService", &R::hours_until_service), field("percent", &R::percent),
      field("serviceDue", &R::service_due), field("lastServiceAt", &R::last_service_at),
      field("servicesCompleted", &R::services_completed), field("serviceInclusions", &R::service_inclusions),
      field("subscriptionPriceEur", &R::subscription_price_eur), field("bookingUrl", &R::booking_url),
      field("subscribeUrl", &R::subscribe_url));
};

template <>
struct RecordTraits<records::UserProfile> {
  using R = records::UserProfile;
  static constexpr std::string_view name = "UserProfile";
  static inline const auto fields =
      std::make_tuple(field("id", &R::id), field("email", &R::email), field("displayName", &R::display_name),
                      field("affiliateTier", &R::affiliate_tier), field("referralCode", &R::referral_code),
                      field("totalReferrals", &R::total_referrals),
                      field("totalAffiliateEarningsEur", &R::total_affiliate_earnings_eur));
};

template <>
struct RecordTraits<records::AuthStatus> {
  using R = records::AuthStatus;
  static constexpr std::string_view name = "AuthStatus";
  // sessionExpiresAt is always written, as null while the member is empty.
  static inline const auto fields = std::make_tuple(field("isLoggedIn", &R::is_logged_in), field("user", &R::user),
                                                    field("sessionExpiresAt", &R::session_expires_at));
};

template <>
struct RecordTraits<records::ReferralOverview> {
  using R = records::ReferralOverview;
  static constexpr std::string_view name = "ReferralOverview";
  static inline const auto fields =
      std::make_tuple(field("myCode", &R::my_code), field("myTier", &R::my_tier),
                      field("totalReferrals", &R::total_referrals), field("totalEarningsEur", &R::total_earnings_eur),
                      field("pendingPayoutEur", &R::pending_payout_eur), field("rank", &R::rank));
};

template <>
struct RecordTraits<records::LeaderboardRow> {
  using R = records::LeaderboardRow;
  static constexpr std::string_view name = "LeaderboardRow";
  static inline const auto fields = std::make_tuple(
      field("rank", &R::rank), field("displayName", &R::display_name), field("affiliateTier", &R::affiliate_tier),
      field("totalReferrals", &R::total_referrals), field("totalEarningsEur", &R::total_earnings_eur));
};

// The variants' own keys, read and written after "type".
template <>
struct RecordTraits<records::VitalsChatEvent::Delta> {
  using R = records::VitalsChatEvent::Delta;
  // The three variants all give the name "VitalsChatEvent" rather than their own type names.
  static constexpr std::string_view name = "VitalsChatEvent";
  static inline const auto fields = std::make_tuple(field("text", &R::text));
};

template <>
struct RecordTraits<records::VitalsChatEvent::Done> {
  using R = records::VitalsChatEvent::Done;
  static constexpr std::string_view name = "VitalsChatEvent";
  // Only "remaining" is listed here; "type" is added by JsonType<VitalsChatEvent>, never by these
  // traits.
  static inline const auto fields = std::make_tuple(field("remaining", &R::remaining));
};

template <>
struct RecordTraits<records::VitalsChatEvent::Error> {
  using R = records::VitalsChatEvent::Error;
  static constexpr std::string_view name = "VitalsChatEvent";
  // Written after "type" as "message" and then "quota", for example
  // {"type":"error","message":"x","quota":false}.
  static inline const auto fields = std::make_tuple(field("message", &R::message), field("quota", &R::quota));
};

// Written as {"type": variant, ...the variant's keys}. Read (only by the test
// probe) from an object whose "type" member names the variant, in any place.
template <>
struct JsonType<records::VitalsChatEvent> {
  static void write(Writer& w, const records::VitalsChatEvent& event);
  static records::VitalsChatEvent read(Reader& r);
};

}  // namespace vyk::json
