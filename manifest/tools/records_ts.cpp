// Writes the page's view of the program: the TypeScript types of the records
// the page receives or sends, from their C++ declarations (RecordTraits), and
// the page's command calls, from the program's command table, so neither can
// drift from what the program does.
//
//   records_ts RECORDS_TS COMMANDS_TS           writes both files
//   records_ts --check RECORDS_TS COMMANDS_TS   exit 1 when either differs from what it would write
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "commands/command_table.hpp"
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
  static_assert(kThrottleCelsius == static_cast<int>(kThrottleCelsius), "written as a whole number");
  out += "\n// The hottest GPU reading, in \u00b0C, at which a card counts as throttling.\n";
  out += "export const THROTTLE_C = " + std::to_string(static_cast<int>(kThrottleCelsius)) + ";\n";
  return out;
}

// The type names a TypeScript type text uses (capitalised words), in order of
// first use; `Record` is the language's own.
void collect_type_names(std::string_view type, std::vector<std::string>& names) {
  for (std::size_t i = 0; i < type.size();) {
    if (!std::isupper(static_cast<unsigned char>(type[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < type.size() && std::isalnum(static_cast<unsigned char>(type[end]))) ++end;
    std::string name(type.substr(i, end - i));
    if (name != "Record" && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    i = end;
  }
}

std::string command_function(const commands::CommandRecord& command) {
  std::string parameters;
  std::string keys;
  for (const auto& argument : command.arguments) {
    if (argument.key.empty() || argument.key == command.channel) continue;
    parameters += (parameters.empty() ? "" : ", ") + std::string(argument.key) + ": " + std::string(argument.ts_type);
    keys += (keys.empty() ? "" : ", ") + std::string(argument.key);
  }
  const std::string args = keys.empty() ? "" : ", { " + keys + " }";
  const std::string name = "'" + std::string(command.name) + "'";
  if (!command.channel.empty()) {
    parameters += ", " + std::string(command.channel) + ": (event: " + std::string(command.channel_event) + ") => void";
    return "export const " + std::string(command.function) + " = async (" + parameters + ") =>\n  invokeWithChannel<" +
           std::string(command.answer) + ", " + std::string(command.channel_event) + ">(" + name + ", { " + keys +
           " }, '" + std::string(command.channel) + "', " + std::string(command.channel) + ");\n";
  }
  return "export const " + std::string(command.function) + " = async (" + parameters + ") =>\n  invoke<" +
         std::string(command.answer) + ">(" + name + args + ");\n";
}

std::string commands_ts() {
  std::vector<std::string> types;
  for (const auto& command : commands::command_records()) {
    collect_type_names(command.answer, types);
    for (const auto& argument : command.arguments) collect_type_names(argument.ts_type, types);
    collect_type_names(command.channel_event, types);
  }
  std::sort(types.begin(), types.end());
  std::string out =
      "// Generated from the program's command table (src/commands/command_table.cpp) by manifest/tools/records_ts;\n"
      "// do not edit. The test `records_ts_fresh` fails when this file is stale.\n"
      "import { invoke, invokeWithChannel } from './invoke';\n"
      "import type {\n";
  for (const auto& type : types) out += "  " + type + ",\n";
  out += "} from './records.gen';\n\n";
  out += "export type CommandName =";
  for (const auto& command : commands::command_records()) out += "\n  | '" + std::string(command.name) + "'";
  out += ";\n";
  for (const auto& command : commands::command_records()) out.append("\n").append(command_function(command));
  return out;
}

// 0 when `path` holds exactly `text`, else 1 with a line saying how to mend it.
int check(const char* path, const std::string& text, const char* program) {
  std::ifstream in(path, std::ios::binary);
  const std::string current{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (current == text) return 0;
  std::cerr << path << " is stale: regenerate it with `" << program
            << " RECORDS_TS COMMANDS_TS` (cmake --build BUILD --target records_ts_update)\n";
  return 1;
}

bool write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string records = records_ts();
  const std::string commands = commands_ts();
  if (argc == 4 && std::string(argv[1]) == "--check") {
    const int stale_records = check(argv[2], records, argv[0]);
    const int stale_commands = check(argv[3], commands, argv[0]);
    return stale_records | stale_commands;
  }
  if (argc != 3) {
    std::cerr << "usage: records_ts RECORDS_TS COMMANDS_TS | records_ts --check RECORDS_TS COMMANDS_TS\n";
    return 2;
  }
  return write(argv[1], records) && write(argv[2], commands) ? 0 : 1;
}
