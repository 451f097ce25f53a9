/*
 * Checks where each message comes from, parses it, and routes it either to the shell operations,
 * which answer at once, or to the dispatcher, whose commands may answer later. Every answer goes
 * through a responder that wraps it in a resolve or reject envelope for the message's id and
 * pushes it to the sink.
 */
#include "bridge/page_bridge.hpp"

#include "bridge/page_envelopes.hpp"
#include "bridge/permissions.hpp"
#include "log/logging.hpp"

namespace vyk::bridge {
namespace {

constexpr std::string_view kPageBridgeLogTarget = "vyk_zelt_lib::bridge";

// The responder holds its own copies of the sink, id and name, so an asynchronous command may call
// it from any thread after the message is gone. An answer whose text is not one JSON value becomes
// a rejection, so nothing else reaches an envelope.
Responder responder_for(const PageSink& sink, std::uint64_t id, const std::string& cmd) {
  return [sink, id, cmd](Answer answer) {
    if (!is_json_text(answer.json)) {
      log::error(kPageBridgeLogTarget, "{} gave an answer that is not JSON", cmd);
      answer = Answer::reject("internal error: the answer is not JSON");
    }
    const bool ok = answer.ok;
    sink(ok ? resolve_envelope(id, answer.json) : reject_envelope(id, answer.json));
    log::trace(kPageBridgeLogTarget, "{} {}", cmd, ok ? "answered" : "rejected");
  };
}

}  // namespace

bool PageBridge::on_message(std::string_view text, std::string_view page_url, std::string_view window_label) {
  if (!is_app_url(page_url)) {
    log::warn(kPageBridgeLogTarget, "refused a message from a page outside the app: {}", page_url);
    return false;
  }
  auto read = parse_page_message(text);
  if (!read) {
    const UnreadableMessage& unreadable = read.error();
    if (!unreadable.id) {
      log::warn(kPageBridgeLogTarget, "ignored a message from the page without a readable id: {}", unreadable.reason);
      return false;
    }
    log::warn(kPageBridgeLogTarget, "refused an invalid message from the page: {}", unreadable.reason);
    responder_for(sink_, *unreadable.id, "a message")(Answer::reject("invalid message: " + unreadable.reason));
    return false;
  }
  const PageMessage* message = &read.value();
  Responder respond = responder_for(sink_, message->id, message->cmd);
  if (bridge::is_shell_operation(message->cmd)) {
    CommandArgs args(message->cmd, message->args_json, sink_);
    // The page check is passed as true because the origin was already checked at the top.
    respond(run_guarded([&](const CommandArgs& a) { return operations_.handle(message->cmd, a, window_label, true); },
                        args));
    return true;
  }
  CommandCall call{message->cmd, message->args_json, respond, sink_};
  if (!dispatcher_.dispatch(std::move(call))) respond(Answer::reject(not_found_text(message->cmd)));
  return true;
}

}  // namespace vyk::bridge
