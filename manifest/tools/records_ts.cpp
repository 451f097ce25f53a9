// Writes the TypeScript types of the records the page receives or sends,
// from their C++ declarations (RecordTraits), so the page's types can never
// drift from what the program writes.
//
//   records_ts OUTPUT   writes the file
//   records_ts --check FILE   exit 1 when FILE differs from what it would write
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>

#include "json/record.hpp"
#include "records/news_records.hpp"
#include "records/page_records.hpp"
#include "records/referral_records.hpp"
#include "records/store_records.hpp"

namespace {

using namespace vyk;

template <class T>
struct TsType;

template <class T>
std::string ts_type() {
  if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return "Json";
  } else if constexpr (json::is_optional<T>::value) {
    const std::string inner = ts_type<typename T::value_type>();
    return inner.ends_with(" | null") ? inner : inner + " | null";
  } else if constexpr (json::is_enum_with_traits<T>::value) {
    return std::string(json::EnumTraits<T>::name);
  } else if constexpr (json::is_record<T>::value) {
    return std::string(json::RecordTraits<T>::name);
  } else {
    return TsType<T>::name();  // a vector
  }
}

template <class T>
struct TsType<std::vector<T>> {
  static std::string name() {
    const std::string element = ts_type<T>();
    return element.find(' ') == std::string::npos ? element + "[]" : "(" + element + ")[]";
  }
};

// A double that is not finite is written as null. The statistics of the
// readings are the records where that happens (a reading the rig does not
// give is NaN there); elsewhere a double is always a number.
template <class Owner>
constexpr bool may_be_non_finite =
    std::is_same_v<Owner, vyk::records::TemperatureStat> || std::is_same_v<Owner, vyk::records::UsageStat>;

template <class T>
std::string members() {
  std::string out;
  std::apply(
      [&](const auto&... field) {
        const auto one = [&](const auto& f) {
          using Member = std::remove_cvref_t<decltype(f.default_value)>;
          std::string type = ts_type<Member>();
          if (std::is_floating_point_v<Member> && may_be_non_finite<T>) type += " | null";
          out += "  " + std::string(f.key) + ": " + type + ";\n";
        };
        (one(field), ...);
      },
      json::RecordTraits<T>::fields);
  return out;
}

template <class T>
std::string interface_of() {
  return "export interface " + std::string(json::RecordTraits<T>::name) + " {\n" + members<T>() + "}\n";
}

template <class E>
std::string enum_of() {
  std::string out = "export type " + std::string(json::EnumTraits<E>::name) + " =";
  for (const auto& [value, word] : json::EnumTraits<E>::values) out += "\n  | '" + std::string(word) + "'";
  return out + ";\n";
}

// The chat's events: an object whose "type" names the variant, followed by
// the variant's own keys.
template <class Variant>
std::string chat_variant(const char* type) {
  std::string body = members<Variant>();
  std::string inline_members;
  std::istringstream lines(body);
  // A false -Wrestrict of GCC 12 at -O3 (bug 105329): it sees an overlap in
  // the std::string insert that "literal" + string inlines, which cannot be.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (std::string line; std::getline(lines, line);) inline_members += " " + line.substr(2);
#pragma GCC diagnostic pop
  return "\n  | { type: '" + std::string(type) + "';" + inline_members + " }";
}

std::string records_ts() {
  using namespace vyk::records;
  std::string out =
      "// Generated from the program's record declarations by manifest/tools/records_ts; do not edit.\n"
      "// The test `records_ts_fresh` fails when this file is stale.\n\n"
      "export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };\n\n";
  out += enum_of<GpuVendor>() + "\n";
  for (const std::string& part : {
           interface_of<UserProfile>(),
           interface_of<AuthStatus>(),
           interface_of<ThermalStatus>(),
           interface_of<TemperatureStat>(),
           interface_of<UsageStat>(),
           interface_of<GpuInfo>(),
           interface_of<DiskInfo>(),
           interface_of<SystemSnapshot>(),
           interface_of<CareServiceState>(),
           interface_of<DashboardLayout>(),
           interface_of<DaySample>(),
           interface_of<NewsItem>(),
           interface_of<UserSettings>(),
           interface_of<ReferralOverview>(),
           interface_of<LeaderboardRow>(),
           interface_of<VykZeltReferredProgress>(),
           interface_of<VykZeltReferralSummary>(),
       }) {
    out += part + "\n";
  }
  out += "export type VitalsChatEvent =" + chat_variant<VitalsChatEvent::Delta>("delta") +
         chat_variant<VitalsChatEvent::Done>("done") + chat_variant<VitalsChatEvent::Error>("error") + ";\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = records_ts();
  if (argc == 3 && std::string(argv[1]) == "--check") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string current{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (current == text) return 0;
    std::cerr << argv[2] << " is stale: regenerate it with `records_ts " << argv[2]
              << "` (cmake --build BUILD --target records_ts_update)\n";
    return 1;
  }
  if (argc != 2) {
    std::cerr << "usage: records_ts OUTPUT | records_ts --check FILE\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
