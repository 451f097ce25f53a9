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

// One envelope for the page (JSON text): written when it is sent, or made
// only when the page is about to receive it, so that what is sent meanwhile
// can still join it (PageChannel::send_joined). A sink that takes plain text
// makes a deferred envelope at once.
class PageEnvelope {
 public:
  PageEnvelope(std::string text) : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  explicit PageEnvelope(std::function<std::string()> make) : make_(std::move(make)) {}

  // The envelope's text; a deferred one is made now. Call it once.
  std::string take() { return make_ ? make_() : std::move(text_); }
  operator std::string() && { return take(); }  // NOLINT(google-explicit-constructor)

 private:
  std::string text_;
  std::function<std::string()> make_;
};

// Takes one envelope for the page into the page's ordered queue.
// Thread-safe.
using PageSink = std::function<void(PageEnvelope)>;

struct CommandCall {
  std::string name;       // exactly as the page sent it
  std::string args_json;  // normally an object; anything else has no keys
  Responder respond;
  PageSink sink;  // where the call's channel messages go; may be empty
};

}  // namespace vyk::bridge
