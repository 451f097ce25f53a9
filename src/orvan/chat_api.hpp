// The assistant chat's endpoints: the streamed answer to a conversation and
// the assistant's quota. Both start their request on the client and return;
// the events and the outcome come on the HTTP stack's delivery lane as the
// reply arrives. Thread-safe.
#pragma once

#include <functional>
#include <string_view>

#include "json/value.hpp"
#include "orvan/orvan_client.hpp"
#include "records/page_records.hpp"

namespace vyk::orvan {

using ChatEventSink = std::function<void(const records::VitalsChatEvent&)>;

// POST {base_url}/api/vyk-zelt/chat with the rig's id, the conversation and
// the vitals (each one JSON value). Sends exactly one closing event ("done"
// or "error") after any "delta" events, then calls `ended`. Never fails.
void stream_chat(OrvanClient& client, std::string_view base_url, std::string_view rig_id,
                 std::string_view messages_json, std::string_view vitals_json, ChatEventSink send_event,
                 std::function<void()> ended);

// GET {base_url}/api/vyk-zelt/chat with the rig's id: the service's JSON on a
// 2xx, the fallback object flagged "unavailable" when the service cannot be
// reached or refuses (the reply is not read). Fails only with "could not
// read chat quota: {e}".
void fetch_chat_quota(OrvanClient& client, std::string_view base_url, std::string_view rig_id,
                      ThenText<json::Value> then);

}  // namespace vyk::orvan
