// One command call from the page as the dispatcher sees it: the name, the
// arguments as JSON text and the responder that settles the call.
//
// A call is answered exactly once, with a JSON value (resolve) or a JSON
// value (reject; for the program's own commands always a string). Responders
// are called from whichever thread finishes the call; the bridge's responder
// is thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace vyk::bridge {

struct Answer {
  bool ok = true;
  std::string json;  // the resolved value, or the rejection value

  static Answer resolve_json(std::string json) { return Answer{true, std::move(json)}; }
  static Answer null() { return Answer{true, "null"}; }
  template <class T>
  static Answer resolve(const T& value) {
    return Answer{true, json::to_compact(value)};
  }
  // Rejects with the text as a JSON string.
  static Answer reject(std::string_view text) { return Answer{false, json::to_compact(std::string(text))}; }

  bool operator==(const Answer&) const = default;
};

using Responder = std::function<void(Answer)>;

// Takes one envelope for the page (JSON text) into the page's ordered queue.
// Thread-safe.
using PageSink = std::function<void(std::string)>;

struct CommandCall {
  std::string name;       // exactly as the page sent it
  std::string args_json;  // normally an object; anything else has no keys
  Responder respond;
  PageSink sink;  // where the call's channel messages go; may be empty
};

}  // namespace vyk::bridge
