/*
 * Checks each shell operation against the page's grant before anything else, then routes it by
 * name. Event listening and URL opening are handled here; launch at login and window operations go
 * to components the shell sets later; the rest answer that they are not supported. Listeners sit
 * in a list guarded by one mutex, which `listen`, `unlisten`, `emit` and `clear_listeners` share,
 * and events reach the page through the same sink as answers.
 */
#include "bridge/shell_operations.hpp"

#include <algorithm>

#include "bridge/page_envelopes.hpp"
#include "bridge/permissions.hpp"
#include "log/logging.hpp"

namespace vyk::bridge {
namespace {

constexpr std::string_view kShellOperationsLogTarget = "vyk_zelt_lib::bridge";

}  // namespace

Answer ShellOperations::handle(std::string_view name, const CommandArgs& args, std::string_view window_label,
                               bool local_page) {
  if (!bridge::is_operation_allowed(name, window_label, local_page)) {
    // For example, a page outside the app calling "plugin:event|listen" in window "main" gets
    // "plugin:event|listen not allowed on window main for a page outside the app".
    return Answer::reject(std::string(name) + " not allowed on window " + std::string(window_label) +
                          (local_page ? "" : " for a page outside the app"));
  }
  if (name == "plugin:event|listen") return listen(args);
  if (name == "plugin:event|unlisten") return unlisten(args);
  if (name == "plugin:opener|open_url") return open_url_operation(args);
  constexpr std::string_view kAutostart = "plugin:autostart|";
  constexpr std::string_view kWindow = "plugin:window|";
  if (name.starts_with(kAutostart)) {
    // An unset component, or an operation it does not know, yields no answer and falls through to
    // the not-supported rejection.
    if (auto answer = autostart_operation(name.substr(kAutostart.size()))) return *answer;
  }
  if (name.starts_with(kWindow) && window_ != nullptr) {
    if (auto answer = window_->answer(name.substr(kWindow.size()))) return *answer;
  }
  return Answer::reject(std::string(name) + " is not supported on this platform");
}

// Launch at login switched directly, as the page's grant allows; the user's
// stored settings are not touched.
std::optional<Answer> ShellOperations::autostart_operation(std::string_view operation) {
  if (launch_at_login_ == nullptr) return std::nullopt;
  if (operation == "is_enabled") {
    auto enabled = launch_at_login_->is_enabled();
    if (!enabled) return Answer::reject(enabled.error().message());
    return Answer::resolve(*enabled);
  }
  if (operation == "enable" || operation == "disable") {
    auto changed = operation == "enable" ? launch_at_login_->enable() : launch_at_login_->disable();
    if (!changed) return Answer::reject(changed.error().message());
    return Answer::null();
  }
  return std::nullopt;
}

Answer ShellOperations::listen(const CommandArgs& args) {
  auto event = args.get<std::string>("event");
  if (!event) return Answer::reject(event.error().message());
  auto handler = args.get<std::uint32_t>("handler");
  if (!handler) return Answer::reject(handler.error().message());
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow, even across `clear_listeners`, so an old page's id never names a
  // new listener.
  const std::uint64_t id = next_listener_id_++;
  listeners_.push_back(Listener{*event, id, *handler});
  return Answer::resolve(id);
}

Answer ShellOperations::unlisten(const CommandArgs& args) {
  auto event = args.get<std::string>("event");
  if (!event) return Answer::reject(event.error().message());
  auto id = args.get<std::uint64_t>("eventId");
  if (!id) return Answer::reject(id.error().message());
  std::lock_guard lock(mutex_);
  // Both the event and the id must match; removing an unknown listener still resolves with null.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == *id && l.event == *event; });
  return Answer::null();
}

Answer ShellOperations::open_url_operation(const CommandArgs& args) {
  auto url = args.get<std::string>("url");
  if (!url) return Answer::reject(url.error().message());
  // A named program to open the address with is never taken from the page.
  if (auto with = member_text(args.text(), "with"); with && *with != "null") {
    return Answer::reject("opening with a named program is not allowed");
  }
  if (auto opened = open_url(*url); !opened) return Answer::reject(opened.error().message());
  return Answer::null();
}

Result<void> ShellOperations::open_url(std::string_view url) {
  if (!bridge::is_url_in_opener_scope(url)) {
    log::warn(kShellOperationsLogTarget, "refused to open {}: not an http, https, mailto or tel address", url);
    return Error("not allowed to open url " + std::string(url));
  }
  return opener_.open(url);
}

void ShellOperations::emit(std::string_view event, std::string_view payload_json) {
  // Matching listeners are copied under the lock and sent after it is released, so the sink never
  // runs with the lock held and a listen or unlisten during sending does not change this round.
  std::vector<Listener> targets;
  {
    std::lock_guard lock(mutex_);
    for (const Listener& l : listeners_) {
      if (l.event == event) targets.push_back(l);
    }
  }
  log::trace(kShellOperationsLogTarget, "event {} to {} listener(s)", event, targets.size());
  for (const Listener& l : targets) sink_(event_envelope(l.handler, l.event, l.id, payload_json));
}

void ShellOperations::clear_listeners() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

std::size_t ShellOperations::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace vyk::bridge
