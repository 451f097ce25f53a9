// The shell's own operations that the page may call ("plugin:{component}|
// {operation}"): the permission check of the page's grant, the event
// listeners that the page registers, and the URL opener within its scope.
//
// Of the granted operations the page uses three: event listen and unlisten,
// and opener open_url. Launch at login (enable, disable, is_enabled) and the
// window's queries and maximise toggle are answered once the shell has given
// their components; the other granted ones answer that they are not supported
// here. Thread-safe: the listener registry has its own lock, so `emit` may be
// called from any thread; `handle` and the setters run on the UI thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_args.hpp"
#include "bridge/command_call.hpp"
#include "bridge/window_control.hpp"
#include "platform/launch_at_login.hpp"
#include "platform/url_opener.hpp"

namespace vyk::bridge {

class ShellOperations {
 public:
  ShellOperations(platform::UrlOpener& opener, PageSink sink) : opener_(opener), sink_(std::move(sink)) {}

  // Answers one call of a shell operation from the page shown in the window
  // `window_label`; `local_page` is true for a page of the app's own origin.
  Answer handle(std::string_view name, const CommandArgs& args, std::string_view window_label, bool local_page);

  // The components behind the launch-at-login and window operations; both
  // must outlive this object.
  void set_launch_at_login(platform::LaunchAtLogin& launch_at_login) { launch_at_login_ = &launch_at_login; }
  void set_window(WindowControl& window) { window_ = &window; }

  // Opens an address in the system's browser if the opener's scope allows it
  // (also for the page's new-window requests). Success when opened, else
  // why not.
  Result<void> open_url(std::string_view url);

  // Sends an event to every listener of that name.
  void emit(std::string_view event, std::string_view payload_json);

  // Forgets every listener: a new page has loaded.
  void clear_listeners();

  std::size_t listener_count() const;

 private:
  struct Listener {
    std::string event;
    std::uint64_t id;
    std::uint32_t handler;
  };

  Answer listen(const CommandArgs& args);
  Answer unlisten(const CommandArgs& args);
  Answer open_url_operation(const CommandArgs& args);
  std::optional<Answer> autostart_operation(std::string_view operation);

  platform::LaunchAtLogin* launch_at_login_ = nullptr;
  WindowControl* window_ = nullptr;

  platform::UrlOpener& opener_;
  PageSink sink_;
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_id_ = 1;
};

}  // namespace vyk::bridge
