/*
 * Sends the chat and quota requests, each carrying the rig's id in a header. stream_chat shares
 * one ChatExchange between the head hook, the body hook and the completion callback through a
 * shared_ptr. The head decides whether chunks go to the ChatStreamReader or into a refusal text.
 * The completion callback then sends the closing event for its case and calls `ended`.
 * fetch_chat_quota reads a 2xx body as JSON and gives a fixed fallback otherwise.
 */
#include "orvan/chat_api.hpp"

#include <memory>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "log/logging.hpp"
#include "orvan/chat_stream.hpp"
#include "orvan/status_text.hpp"

namespace vyk::orvan {
namespace {

using records::VitalsChatEvent;

// The chat's lines, under the module name they have always been logged with.
constexpr std::string_view kChatLogTarget = "vyk_zelt_lib::commands";
constexpr std::string_view kChatPath = "/api/vyk-zelt/chat";
// A refusal's explanation longer than this is not read: the status speaks.
constexpr std::size_t kMaxRefusalBytes = ChatStreamReader::kMaxLineBytes;

// Both endpoints share one path and differ only in method.
HttpRequest chat_request(const OrvanClient& client, std::string_view base_url, std::string_view rig_id,
                         std::string method) {
  HttpRequest request = client.request(std::move(method), std::string(base_url) + std::string(kChatPath));
  // The rig's id travels as a header on both the POST and the GET.
  request.headers.emplace_back("x-vyk-rig-id", std::string(rig_id));
  return request;
}

// The quota when the service cannot be reached or refuses.
json::Value chat_quota_fallback() {
  // Marked unlimited with a null "remaining", so the fallback sets no limit of its own.
  return json::Object{{"authenticated", json::Value(true)},
                      {"remaining", json::Value(nullptr)},
                      {"subscribed", json::Value(false)},
                      {"unavailable", json::Value(true)},
                      {"unlimited", json::Value(true)}};
}

// One exchange's reading state, shared by the reply's hooks.
struct ChatExchange {
  // send_event is declared before reader, so it is built first and the reader gets a copy of a
  // fully built sink.
  explicit ChatExchange(ChatEventSink sink) : send_event(std::move(sink)), reader(send_event) {}
  ChatEventSink send_event;
  ChatStreamReader reader;
  // Set by the head hook; it decides where every later body chunk goes.
  bool streaming = false;
  // The refusal's body, kept only for its message.
  std::string refusal;
};

}  // namespace

void stream_chat(OrvanClient& client, std::string_view base_url, std::string_view rig_id,
                 std::string_view messages_json, std::string_view vitals_json, ChatEventSink send_event,
                 std::function<void()> ended) {
  HttpRequest request = chat_request(client, base_url, rig_id, "POST");
  // Unparseable message or vitals text does not fail the call; chat_request_body puts a default
  // value in its place.
  request.json_body = chat_request_body(messages_json, vitals_json);

  // A 2xx answer is handled line by line as it arrives; a refusal's body is
  // collected for its message.
  auto exchange = std::make_shared<ChatExchange>(std::move(send_event));
  // Unlike the status endpoints, the hook answers true for a refusal too, so its body can be read
  // for a message.
  request.on_head = [exchange](const HttpHead& head) {
    exchange->streaming = is_success(head.status);
    return true;
  };
  request.on_body = [exchange](std::string_view chunk) {
    // feed returns false once the reader has closed, and the hook passes that answer back.
    if (exchange->streaming) return exchange->reader.feed(chunk);
    // A refusal body over kMaxRefusalBytes (1 MiB) stops the read. The outcome is then not
    // complete, so the body below stays nullopt and the status text is used.
    if (exchange->refusal.size() + chunk.size() > kMaxRefusalBytes) return false;
    exchange->refusal.append(chunk);
    return true;
  };

  client.start(std::move(request), [exchange, ended = std::move(ended)](const HttpResponse& response) {
    ChatExchange& chat = *exchange;
    // The reader was never used on this path, so this error is the only event sent.
    if (!response.sent()) {
      log::debug(kChatLogTarget, "vitals chat unreachable: {}", response.error);
      chat.send_event(VitalsChatEvent::error(std::string(kChatUnreachable)));
    } else if (!is_success(response.status)) {
      std::optional<std::string> body;
      if (response.outcome == HttpResponse::Outcome::complete) body = std::move(chat.refusal);
      // A 401 with no readable message, for example, gives kChatSignIn.
      chat.send_event(VitalsChatEvent::error(chat_refusal_message(response.status, body)));
    } else {
      switch (response.outcome) {
        // On a complete stream, end_of_stream sends "done" only if a "done" line came and the
        // reader is still open.
        case HttpResponse::Outcome::complete: chat.reader.end_of_stream(); break;
        // A stop follows from the body hook's false answer: the reader has already closed, or a
        // cap was hit.
        case HttpResponse::Outcome::stopped:
          if (chat.reader.overflow() != ChatStreamReader::Overflow::none) {
            log::debug(kChatLogTarget, "vitals chat stream broke: {}", chat.reader.overflow_text());
          }
          chat.reader.broke();  // nothing more when an error line already closed the exchange
          break;
        // Every other outcome is treated as a broken stream and logged with the client's error.
        default:
          log::debug(kChatLogTarget, "vitals chat stream broke: {}", response.error);
          chat.reader.broke();
          break;
      }
    }
    // `ended` runs after the closing event on every path.
    if (ended) ended();
  });
}

void fetch_chat_quota(OrvanClient& client, std::string_view base_url, std::string_view rig_id,
                      ThenText<json::Value> then) {
  HttpRequest request = chat_request(client, base_url, rig_id, "GET");
  // A refusal's body is not read; only the status matters here.
  request.on_head = [](const HttpHead& head) { return is_success(head.status); };
  client.start(std::move(request), [then = std::move(then)](const HttpResponse& response) {
    // An unreachable service and a refusal both give the fallback, never an error.
    if (!response.sent() || !is_success(response.status)) return then(chat_quota_fallback());
    if (response.outcome != HttpResponse::Outcome::complete) {
      return then(Error("could not read chat quota: " + response.error));
    }
    // Any JSON value is passed on as it stands.
    auto value = json::parse(response.body);
    if (!value) return then(Error("could not read chat quota: " + value.error().message()));
    then(std::move(*value));
  });
}

}  // namespace vyk::orvan
