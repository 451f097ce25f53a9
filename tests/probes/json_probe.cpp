// Test probe for the JSON core and the records.
//
//   json_probe value               one JSON value from stdin, written compactly
//   json_probe read NAME [--pretty] one record of type NAME from stdin, written
//                                   back compact (or pretty)
//
// The output has no line end of its own. On a reading failure the reader's
// error text goes to stderr and the exit code is 1; a usage error exits 2.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "records/account_records.hpp"
#include "records/news_records.hpp"
#include "records/page_records.hpp"
#include "records/referral_records.hpp"
#include "records/store_records.hpp"

namespace {

using namespace vyk;

// Result of one read: ok decides whether finish sends text to standard output or to standard
// error.
struct Outcome {
  bool ok = false;
  std::string text;  // the written value, or the error text
};

using ReadFunction = Outcome (*)(std::string_view input, bool pretty);

// One instance per record type. It reads the input with from_json<T> and, on success, writes the
// record back, so the output shows exactly what the record kept of the input. On failure the
// reader's error message becomes the text.
template <class T>
Outcome read_and_write(std::string_view input, bool pretty) {
  auto result = json::from_json<T>(input);
  if (!result) return {false, result.error().message()};
  return {true, pretty ? json::to_pretty(*result) : json::to_compact(*result)};
}

// Built once, on the first call, as a function-local static. The keys are string literals, so the
// string_view keys stay valid. A new record type needs an entry here and its header included
// above, or `read NAME` answers "unknown record type" with exit code 2.
const std::map<std::string_view, ReadFunction>& record_readers() {
  using namespace records;
  static const std::map<std::string_view, ReadFunction> readers = {
      // Page records.
      {"GpuVendor", read_and_write<GpuVendor>},
      {"GpuInfo", read_and_write<GpuInfo>},
      {"DiskInfo", read_and_write<DiskInfo>},
      {"TemperatureStat", read_and_write<TemperatureStat>},
      {"UsageStat", read_and_write<UsageStat>},
      {"SystemSnapshot", read_and_write<SystemSnapshot>},
      {"ThermalStatus", read_and_write<ThermalStatus>},
      {"CareServiceState", read_and_write<CareServiceState>},
      {"UserProfile", read_and_write<UserProfile>},
      {"AuthStatus", read_and_write<AuthStatus>},
      {"ReferralOverview", read_and_write<ReferralOverview>},
      {"LeaderboardRow", read_and_write<LeaderboardRow>},
      {"VitalsChatEvent", read_and_write<VitalsChatEvent>},
      // Files.
      {"UserSettings", read_and_write<UserSettings>},
      {"DashboardLayout", read_and_write<DashboardLayout>},
      {"UptimeState", read_and_write<UptimeState>},
      {"DaySample", read_and_write<DaySample>},
      {"SeriesSnapshot", read_and_write<SeriesSnapshot>},
      {"DiskEntry", read_and_write<DiskEntry>},
      // Web service.
      {"OrvanUser", read_and_write<OrvanUser>},
      {"SessionResponse", read_and_write<SessionResponse>},
      {"PersistedSession", read_and_write<PersistedSession>},
      {"LoginRequest", read_and_write<LoginRequest>},
      {"Reply", read_and_write<Reply>},
      {"ReferralsSummary", read_and_write<ReferralsSummary>},
      {"ReferralsResponse", read_and_write<ReferralsResponse>},
      {"VykZeltReferralSummary", read_and_write<VykZeltReferralSummary>},
      {"VykZeltReferredProgress", read_and_write<VykZeltReferredProgress>},
      {"AffiliateLeaderboardEntry", read_and_write<AffiliateLeaderboardEntry>},
      {"AffiliateLeaderboardResponse", read_and_write<AffiliateLeaderboardResponse>},
      {"NewsItem", read_and_write<NewsItem>},
      {"NewsFeedResponse", read_and_write<NewsFeedResponse>},
      {"HeartbeatPayload", read_and_write<HeartbeatPayload>},
  };
  return readers;
}

int usage() {
  std::cerr << "usage: json_probe value\n       json_probe read NAME [--pretty]\n";
  return 2;
}

// A failure prints the text with a line end and gives exit code 1. A success prints the text with
// no line end, then flushes and tests the stream, so a failed write also gives 1 instead of 0.
int finish(const Outcome& outcome) {
  if (!outcome.ok) {
    std::cerr << outcome.text << '\n';
    return 1;
  }
  std::cout << outcome.text;
  std::cout.flush();
  return std::cout ? 0 : 1;
}

// Standard input is read in full before the arguments are checked, so even a usage error consumes
// it. For example, `read UserSettings --pretty` has argc 4, which passes the check and asks for
// pretty output; any other fourth word falls through to usage and exit code 2.
int run(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view mode = argv[1];
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};

  if (mode == "value" && argc == 2) {
    auto value = json::parse(input);
    if (!value) return finish({false, value.error().message()});
    return finish({true, json::to_text(*value)});
  }
  if (mode == "read" && (argc == 3 || (argc == 4 && std::string_view(argv[3]) == "--pretty"))) {
    const auto& readers = record_readers();
    auto found = readers.find(argv[2]);
    if (found == readers.end()) {
      std::cerr << "unknown record type " << argv[2] << '\n';
      return 2;
    }
    // argc is 4 only when the fourth word was --pretty, as checked above.
    return finish(found->second(input, argc == 4));
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Must run before any stream is used, and run reads std::cin only after this line.
    std::ios::sync_with_stdio(false);
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "json_probe: " << e.what() << '\n';
    return 3;
  }
}
