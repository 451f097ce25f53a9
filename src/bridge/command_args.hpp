// Argument extraction for the page's commands: each declared key is read
// from the call's argument object in the command table's order, and the first
// key that is missing or of the wrong kind rejects the call with
//   "invalid args `{key}` for command `{command}`: {reason}"
// where {reason} is "command {command} missing required key {key}" for a
// missing key, else the JSON reader's error. Keys the command does not
// declare are never looked at. Not thread-safe; one instance per call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/command_call.hpp"
#include "bridge/page_channel.hpp"
#include "json/record.hpp"

#include "util/result.hpp"

namespace vyk::bridge {

// The value of an argument, or the rejection text.
template <class T>
using Arg = Result<T>;

// The JSON text of the member `key` of the object `object_json` (the last
// one when the key is repeated), or nullopt when the text is not an object
// or has no such member.
std::optional<std::string_view> member_text(std::string_view object_json, std::string_view key);

// The page's channel reference "__CHANNEL__:{id}" read as the id.
std::optional<std::uint32_t> parse_channel_reference(std::string_view text);

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

class CommandArgs {
 public:
  CommandArgs(std::string_view command, std::string_view args_json, PageSink sink = {})
      : command_(command), args_(args_json), sink_(std::move(sink)) {}

  // Reads the key as T with the record mapping of json/record.hpp: double for
  // any number, std::uint32_t for a whole number 0..4294967295, bool for true
  // or false, std::string, a record (UserSettings reads an object or an
  // array), json::Value for any JSON (null included).
  template <class T>
  Arg<T> get(std::string_view key) const {
    auto text = member_text(args_, key);
    if (!text) return missing<T>(key);
    auto read = json::from_json<T>(*text);
    if (!read) return Error(invalid_args_text(command_, key, read.error().reason()));
    return std::move(*read);
  }

  // The raw JSON text of an argument that takes any JSON (null included).
  Arg<std::string> raw(std::string_view key) const;

  // A channel reference, as its id.
  Arg<std::uint32_t> channel(std::string_view key) const;

  // The channel that a channel reference names, sending to the call's page.
  Arg<std::shared_ptr<PageChannel>> open_channel(std::string_view key) const;

  std::string_view command() const { return command_; }
  std::string_view text() const { return args_; }
  const PageSink& sink() const { return sink_; }

 private:
  template <class T>
  Arg<T> missing(std::string_view key) const {
    return Error(invalid_args_text(command_, key,
                                   "command " + std::string(command_) + " missing required key " + std::string(key)));
  }

  std::string_view command_;
  std::string_view args_;
  PageSink sink_;
};

}  // namespace vyk::bridge
