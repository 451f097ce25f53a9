// The assistant chat's two commands. `vitals_chat` sends the conversation
// and the rig's vitals to the service and passes the streamed answer on as
// VitalsChatEvent messages while it arrives; its answer is always null, after
// the last event. `vitals_chat_quota` answers the service's readiness JSON, or
// the fallback object when the service cannot be reached or refuses.
//
// Both start the client's typed call and return; the events and the answer
// come on the HTTP stack's delivery lane as the reply arrives. Thread-safe: they
// share only the client, which guards its own state.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/app_state.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/page_channel.hpp"
#include "config/service_config.hpp"
#include "orvan/orvan_client.hpp"
#include "records/page_records.hpp"

namespace vyk::commands {

// Puts one event on the page's channel: "delta" texts join the delta still
// waiting in the page's queue, so the page gets at most one per delivery of
// its queue; the closing events go as they are.
void send_chat_event(bridge::PageChannel& channel, const records::VitalsChatEvent& event);

void vitals_chat_quota(orvan::OrvanClient& client, std::string_view base_url, std::string_view rig_id,
                       bridge::Reply reply);

// What the commands use: the shared client, and the service's base URL and
// the rig id of the configuration.
struct ChatServices {
  std::shared_ptr<orvan::OrvanClient> client;
  config::ServiceConfig config;
};

// The runtime object's client and configuration.
ChatServices chat_services(const app::AppState& state);

// The chat command's body: runs the chat with its events on `channel`, then
// answers null once the channel has ended.
void vitals_chat(const ChatServices& services, std::string_view messages_json, std::string_view vitals_json,
                 std::shared_ptr<bridge::PageChannel> channel, bridge::Reply reply);

}  // namespace vyk::commands
