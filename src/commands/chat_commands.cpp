/*
 * Runs the assistant chat's two commands over the service client. The quota command turns the
 * client's JSON result into a resolved JSON answer, or into a rejection carrying the error's
 * message. The chat command streams events onto the page channel, folding delta texts together,
 * and answers null when the stream ends.
 */
#include "commands/chat_commands.hpp"

#include <exception>
#include <memory>
#include <string>
#include <variant>

#include "json/record.hpp"
#include "orvan/chat_api.hpp"

namespace vyk::commands {

using bridge::Answer;
using bridge::Reply;
using records::VitalsChatEvent;

void send_chat_event(bridge::PageChannel& channel, const VitalsChatEvent& event) {
  const auto* delta = std::get_if<VitalsChatEvent::Delta>(&event.event);
  if (delta == nullptr) {
    channel.send_record(event);
    return;
  }
  // The builder turns the joined text back into one delta record's compact JSON. Every other event
  // kind goes out unchanged.
  channel.send_joined(delta->text, [](std::string_view joined) {
    return json::to_compact(VitalsChatEvent::delta(std::string(joined)));
  });
}

void vitals_chat_quota(orvan::OrvanClient& client, std::string_view base_url, std::string_view rig_id, Reply reply) {
  orvan::fetch_chat_quota(client, base_url, rig_id, [reply = std::move(reply)](const vyk::Result<json::Value>& quota) {
    reply(quota ? Answer::resolve_json(json::to_text(*quota)) : Answer::reject(quota.error().message()));
  });
}

ChatServices chat_services(const app::AppState& state) {
  return {state.orvan_client, state.config.service};
}

void vitals_chat(const ChatServices& services, std::string_view messages_json, std::string_view vitals_json,
                 std::shared_ptr<bridge::PageChannel> channel, Reply reply) {
  // The channel sits in one shared slot that both callbacks see. Emptying it in the end callback
  // means any later event finds no channel and is not sent.
  auto events = std::make_shared<std::shared_ptr<bridge::PageChannel>>(std::move(channel));
  orvan::stream_chat(
      *services.client, services.config.base_url, services.config.rig_id, messages_json, vitals_json,
      [events](const VitalsChatEvent& event) {
        // An event that cannot be delivered is dropped.
        try {
          if (*events) send_chat_event(**events, event);
        } catch (const std::exception&) {
        }
      },
      [events, reply = std::move(reply)] {
        events->reset();  // the channel's end goes out before the answer
        reply(Answer::null());
      });
}

}  // namespace vyk::commands
