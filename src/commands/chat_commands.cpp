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
using orvan::HttpRequest;
using orvan::HttpResponse;
using records::VitalsChatEvent;

constexpr std::string_view kLogTarget = "vyk_zelt_lib::commands";
constexpr std::string_view kChatPath = "/api/vyk-zelt/chat";
// A refusal's explanation longer than this is not read: the status speaks.
constexpr std::size_t kMaxRefusalBytes = orvan::ChatStreamReader::kMaxLineBytes;

HttpRequest chat_request(std::string_view base_url, std::string_view rig_id, std::string method) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::string(base_url) + std::string(kChatPath);
  request.headers.emplace_back("x-vyk-rig-id", std::string(rig_id));
  return request;
}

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
                     std::string_view messages_json, std::string_view vitals_json, const ChatEventSink& send_event) {
  HttpRequest request = chat_request(base_url, rig_id, "POST");
  request.json_body = orvan::chat_request_body(messages_json, vitals_json);

  // A 2xx answer is handled line by line as it arrives; a refusal's body is
  // collected for its message.
  orvan::ChatStreamReader reader(send_event);
  bool streaming = false;
  std::string refusal;
  request.on_head = [&](std::uint16_t status) {
    streaming = orvan::is_success(status);
    return true;
  };
  request.on_body = [&](std::string_view chunk) {
    if (streaming) return reader.feed(chunk);
    if (refusal.size() + chunk.size() > kMaxRefusalBytes) return false;
    refusal.append(chunk);
    return true;
  };

  const HttpResponse response = client.send(request);
  if (!response.sent()) {
    log::debug(kLogTarget, "vitals chat unreachable: {}", response.error);
    send_event(VitalsChatEvent::error(std::string(orvan::kChatUnreachable)));
    return;
  }
  if (!orvan::is_success(response.status)) {
    std::optional<std::string> body;
    if (response.outcome == HttpResponse::Outcome::complete) body = std::move(refusal);
    send_event(VitalsChatEvent::error(orvan::chat_refusal_message(response.status, body)));
    return;
  }
  switch (response.outcome) {
    case HttpResponse::Outcome::complete: reader.end_of_stream(); break;
    case HttpResponse::Outcome::stopped:
      if (reader.overflow() != orvan::ChatStreamReader::Overflow::none) {
        log::debug(kLogTarget, "vitals chat stream broke: {}", reader.overflow_text());
      }
      reader.broke();  // nothing more when an error line already closed the exchange
      break;
    default:
      log::debug(kLogTarget, "vitals chat stream broke: {}", response.error);
      reader.broke();
      break;
  }
}

Answer vitals_chat_quota(orvan::OrvanClient& client, std::string_view base_url, std::string_view rig_id) {
  HttpRequest request = chat_request(base_url, rig_id, "GET");
  request.on_head = [](std::uint16_t status) { return orvan::is_success(status); };
  const HttpResponse response = client.send(request);
  if (!response.sent() || !orvan::is_success(response.status)) {
    return Answer::resolve_json(std::string(orvan::kChatQuotaFallback));
  }
  if (response.outcome != HttpResponse::Outcome::complete) {
    return Answer::reject("could not read chat quota: " + response.error);
  }
  auto value = json::parse(response.body);
  if (!value) return Answer::reject("could not read chat quota: " + value.error);
  return Answer::resolve_json(json::to_text(*value.value));
}

void add_chat_commands(bridge::Dispatcher& dispatcher, const std::shared_ptr<orvan::OrvanClient>& client,
                       const bridge::TaskRunner& requests, const ConfigSource& read_config) {
  using bridge::CommandArgs;

  dispatcher.add_async("vitals_chat", bridge::on_runner(requests, [client, read_config](const CommandArgs& args) {
                         auto messages = args.raw("messages");
                         if (!messages) return Answer::reject(messages.error);
                         auto vitals = args.raw("vitals");
                         if (!vitals) return Answer::reject(vitals.error);
                         auto channel = args.open_channel("onEvent");
                         if (!channel) return Answer::reject(channel.error);
                         const config::ServiceConfig settings = read_config();
                         {
                           std::shared_ptr<bridge::PageChannel> events = std::move(*channel.value);
                           channel.value.reset();
                           run_vitals_chat(*client, settings.base_url, settings.rig_id, *messages, *vitals,
                                           [&events](const VitalsChatEvent& event) {
                                             // An event that cannot be delivered is dropped.
                                             try {
                                               send_chat_event(*events, event);
                                             } catch (const std::exception&) {
                                             }
                                           });
                         }  // the channel's end goes out before the answer
                         return Answer::null();
                       }));
  dispatcher.add_async("vitals_chat_quota", bridge::on_runner(requests, [client, read_config](const CommandArgs&) {
                         const config::ServiceConfig settings = read_config();
                         return vitals_chat_quota(*client, settings.base_url, settings.rig_id);
                       }));
}

}  // namespace vyk::commands
