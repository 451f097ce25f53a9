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

void add_chat_commands(bridge::Dispatcher& dispatcher, ChatServices services) {
  using bridge::CommandArgs;
  std::shared_ptr<orvan::OrvanClient> client = std::move(services.client);
  auto service = std::make_shared<const config::ServiceConfig>(std::move(services.config));

  dispatcher.add_async("vitals_chat", [client, service](const CommandArgs& args, Reply reply) {
    auto messages = args.raw("messages");
    if (!messages) return reply(Answer::reject(messages.error));
    auto vitals = args.raw("vitals");
    if (!vitals) return reply(Answer::reject(vitals.error));
    auto channel = args.open_channel("onEvent");
    if (!channel) return reply(Answer::reject(channel.error));
    auto events = std::make_shared<std::shared_ptr<bridge::PageChannel>>(std::move(*channel.value));
    orvan::stream_chat(
        *client, service->base_url, service->rig_id, *messages, *vitals,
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
  });
  dispatcher.add_async("vitals_chat_quota", [client, service](const CommandArgs&, Reply reply) {
    vitals_chat_quota(*client, service->base_url, service->rig_id, std::move(reply));
  });
}

}  // namespace vyk::commands
