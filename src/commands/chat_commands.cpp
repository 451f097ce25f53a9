#include "commands/chat_commands.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "config/service_config.hpp"
#include "json/record.hpp"
#include "log/logging.hpp"
#include "orvan/chat_stream.hpp"
#include "orvan/status_text.hpp"

namespace vyk::commands {
namespace {

using bridge::Answer;
using bridge::Reply;
using orvan::HttpRequest;
using orvan::HttpResponse;
using records::VitalsChatEvent;

constexpr std::string_view kChatCommandsLogTarget = "vyk_zelt_lib::commands";
constexpr std::string_view kChatPath = "/api/vyk-zelt/chat";
// A refusal's explanation longer than this is not read: the status speaks.
constexpr std::size_t kMaxRefusalBytes = orvan::ChatStreamReader::kMaxLineBytes;

HttpRequest chat_request(orvan::OrvanClient& client, std::string_view base_url, std::string_view rig_id,
                         std::string method) {
  HttpRequest request = client.request(std::move(method), std::string(base_url) + std::string(kChatPath));
  request.headers.emplace_back("x-vyk-rig-id", std::string(rig_id));
  return request;
}

// One exchange's reading state, shared by the reply's hooks.
struct ChatExchange {
  explicit ChatExchange(ChatEventSink sink) : send_event(std::move(sink)), reader(send_event) {}
  ChatEventSink send_event;
  orvan::ChatStreamReader reader;
  bool streaming = false;
  std::string refusal;
};

}  // namespace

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

void run_vitals_chat(orvan::OrvanClient& client, std::string_view base_url, std::string_view rig_id,
                     std::string_view messages_json, std::string_view vitals_json, ChatEventSink send_event,
                     std::function<void()> ended) {
  HttpRequest request = chat_request(client, base_url, rig_id, "POST");
  request.json_body = orvan::chat_request_body(messages_json, vitals_json);

  // A 2xx answer is handled line by line as it arrives; a refusal's body is
  // collected for its message.
  auto exchange = std::make_shared<ChatExchange>(std::move(send_event));
  request.on_head = [exchange](const orvan::HttpHead& head) {
    exchange->streaming = orvan::is_success(head.status);
    return true;
  };
  request.on_body = [exchange](std::string_view chunk) {
    if (exchange->streaming) return exchange->reader.feed(chunk);
    if (exchange->refusal.size() + chunk.size() > kMaxRefusalBytes) return false;
    exchange->refusal.append(chunk);
    return true;
  };

  client.start(std::move(request), [exchange, ended = std::move(ended)](const HttpResponse& response) {
    ChatExchange& chat = *exchange;
    if (!response.sent()) {
      log::debug(kChatCommandsLogTarget, "vitals chat unreachable: {}", response.error);
      chat.send_event(VitalsChatEvent::error(std::string(orvan::kChatUnreachable)));
    } else if (!orvan::is_success(response.status)) {
      std::optional<std::string> body;
      if (response.outcome == HttpResponse::Outcome::complete) body = std::move(chat.refusal);
      chat.send_event(VitalsChatEvent::error(orvan::chat_refusal_message(response.status, body)));
    } else {
      switch (response.outcome) {
        case HttpResponse::Outcome::complete: chat.reader.end_of_stream(); break;
        case HttpResponse::Outcome::stopped:
          if (chat.reader.overflow() != orvan::ChatStreamReader::Overflow::none) {
            log::debug(kChatCommandsLogTarget, "vitals chat stream broke: {}", chat.reader.overflow_text());
          }
          chat.reader.broke();  // nothing more when an error line already closed the exchange
          break;
        default:
          log::debug(kChatCommandsLogTarget, "vitals chat stream broke: {}", response.error);
          chat.reader.broke();
          break;
      }
    }
    if (ended) ended();
  });
}

void vitals_chat_quota(orvan::OrvanClient& client, std::string_view base_url, std::string_view rig_id, Reply reply) {
  HttpRequest request = chat_request(client, base_url, rig_id, "GET");
  request.on_head = [](const orvan::HttpHead& head) { return orvan::is_success(head.status); };
  client.start(std::move(request), [reply = std::move(reply)](const HttpResponse& response) {
    if (!response.sent() || !orvan::is_success(response.status)) {
      return reply(Answer::resolve_json(std::string(orvan::kChatQuotaFallback)));
    }
    if (response.outcome != HttpResponse::Outcome::complete) {
      return reply(Answer::reject("could not read chat quota: " + response.error));
    }
    auto value = json::parse(response.body);
    if (!value) return reply(Answer::reject("could not read chat quota: " + value.error));
    reply(Answer::resolve_json(json::to_text(*value.value)));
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
    run_vitals_chat(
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
