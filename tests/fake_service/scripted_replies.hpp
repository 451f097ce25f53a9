// Replies of the stand-in service that the chat's tests script: a 2xx
// stream sent chunk by chunk, and a reply of a given status and body.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fake_service/fake_orvan.hpp"

namespace vyk::fake {

// A chat stream: each chunk sent on its own, `delay_ms` before each.
inline ScriptedReply stream(std::vector<std::string> chunks, int delay_ms = 0) {
  ScriptedReply reply;
  reply.content_type = "application/x-ndjson";
  reply.chunks = std::move(chunks);
  reply.chunk_delay_ms = delay_ms;
  return reply;
}

// A reply of `status` with `body` as it stands.
inline ScriptedReply refusal(int status, std::string body) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

}  // namespace vyk::fake
