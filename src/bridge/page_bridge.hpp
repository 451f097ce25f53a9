// The native end of the page bridge: every message the page posts comes in
// here with the address of the page that posted it, and every answer leaves
// through the page sink (the one ordered queue to the page).
//
// Only pages of the app's own origin are answered, for the program's
// commands as well as for shell operations; a message from any other page
// is dropped with a warning and gets no answer. A message of the app's page
// whose id can be read but which is otherwise unreadable (or over 8 MiB) is
// rejected with "invalid message: {reason}"; only one without a readable id
// goes unanswered. Names with the "plugin:"
// prefix go to the shell operations, all others to the dispatcher; an
// unknown command is rejected with "command {name} not found".
//
// Called on the UI thread only; answers of asynchronous commands arrive from
// workers through the thread-safe sink.
#pragma once

#include <string_view>

#include "bridge/command_call.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/shell_operations.hpp"

namespace vyk::bridge {

class PageBridge {
 public:
  PageBridge(Dispatcher& dispatcher, ShellOperations& operations, PageSink sink)
      : dispatcher_(dispatcher), operations_(operations), sink_(std::move(sink)) {}

  // One message from the page shown in window `window_label` at `page_url`.
  // Returns false when the message was refused (foreign page, not a valid
  // message).
  bool on_message(std::string_view text, std::string_view page_url, std::string_view window_label);

  // A new document has started loading in the window: listeners of the old
  // one are forgotten.
  void on_page_load() { operations_.clear_listeners(); }

 private:
  Dispatcher& dispatcher_;
  ShellOperations& operations_;
  PageSink sink_;
};

}  // namespace vyk::bridge
