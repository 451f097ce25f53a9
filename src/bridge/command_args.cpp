/*
 * Reads single arguments out of a command's JSON argument text. member_text walks the top-level
 * object with json::Reader and slices out one member's raw JSON, which get, raw and channel then
 * read. A channel reference is a string "__CHANNEL__:{id}" whose id must be a whole std::uint32_t,
 * and open_channel pairs that id with the call's page sink. Every failure comes back as the
 * rejection text from invalid_args_text.
 */
#include "bridge/command_args.hpp"

#include <charconv>

#include "json/reader.hpp"

namespace vyk::bridge {

std::optional<std::string_view> member_text(std::string_view object_json, std::string_view key) {
  try {
    json::Reader reader(object_json);
    if (reader.peek() != '{') return std::nullopt;
    reader.begin_object();
    std::optional<std::string_view> found;
    std::string name;
    while (reader.next_key(name)) {
      reader.peek();
      const std::size_t start = reader.offset();
      reader.skip_value();
      // Every value is skipped even after a match, so the whole object is read and a repeated key
      // leaves its last value in found.
      if (name == key) found = object_json.substr(start, reader.offset() - start);
    }
    return found;
  } catch (const json::ReadFailure&) {
    return std::nullopt;
  }
}

std::optional<std::uint32_t> parse_channel_reference(std::string_view text) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = text.substr(kPrefix.size());
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // "__CHANNEL__:42" gives 42; "__CHANNEL__:", "__CHANNEL__:4x" and an id past 4294967295 give
  // nullopt.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return id;
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Arg<std::string> CommandArgs::raw(std::string_view key) const {
  auto text = member_text(args_, key);
  if (!text) return missing<std::string>(key);
  return std::string(*text);
}

Arg<std::uint32_t> CommandArgs::channel(std::string_view key) const {
  // The reference is first read as a JSON string, so a number there is rejected with the reader's
  // reason.
  auto text = get<std::string>(key);
  if (!text) return text.error();
  auto id = parse_channel_reference(*text);
  if (!id) {
    return Error(invalid_args_text(command_, key, "invalid channel reference `" + *text + "`"));
  }
  return *id;
}

Arg<std::shared_ptr<PageChannel>> CommandArgs::open_channel(std::string_view key) const {
  auto id = channel(key);
  if (!id) return id.error();
  return std::make_shared<PageChannel>(sink_, *id);
}

}  // namespace vyk::bridge
