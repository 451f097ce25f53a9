/*
 * Routes wx and GLib messages into the program's log. forward_library_logs installs ForwardingLog
 * as wx's target and forward_glib as GLib's default handler. Both map the library's levels onto
 * log::Level. wx errors are also kept in last_error under a mutex for last_library_error, and a
 * fatal GLib message asks for a window restart before GLib ends the process.
 */
#include "gui/log_forwarding.hpp"

#include <glib.h>
#include <wx/log.h>

#include <mutex>
#include <string>

#include "gui/window_restart.hpp"
#include "log/guarded.hpp"
#include "log/logging.hpp"

namespace vyk::gui {
namespace {

constexpr std::string_view kForwardingLogTarget = "vyk_zelt_lib";

log::Level wx_level(wxLogLevel level) {
  switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error: return log::Level::error;
    case wxLOG_Warning: return log::Level::warn;
    case wxLOG_Message:
    case wxLOG_Status:
    case wxLOG_Info: return log::Level::info;
    case wxLOG_Trace: return log::Level::trace;
    // Debug and any other level, including custom ones, map to debug.
    default: return log::Level::debug;
  }
}

// The last error wx reported (for example why GTK could not start), so a
// failed start can say why on standard error.
std::mutex last_error_mutex;
std::string last_error;

class ForwardingLog final : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
    const log::Level ours = wx_level(level);
    if (ours == log::Level::error) {
      std::lock_guard lock(last_error_mutex);
      // Each error overwrites the one before; only the latest is kept.
      last_error = message.utf8_string();
    }
    log::emit(ours, "wx", "{}", message.utf8_string());
  }
};

log::Level glib_level(GLogLevelFlags flags) {
  // A flags value can carry several bits, so the most severe level is tested first.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::info;
  return log::Level::debug;
}

void forward_glib(const gchar* domain, GLogLevelFlags flags, const gchar* message, gpointer) {
  // guarded logs an exception thrown here instead of letting it reach GLib's C caller.
  log::guarded(kForwardingLogTarget, "forwarding a GLib message", [&] {
    const std::string target = std::string("glib::") + (domain != nullptr ? domain : "default");
    const log::Level level = glib_level(flags);
    log::emit(level, target, "{}", message);
    // GLib ends the process once this returns.
    if ((flags & G_LOG_FLAG_FATAL) != 0) {
      restart_after_fatal_error(domain != nullptr ? domain : "default", message != nullptr ? message : "");
    }
  });
}

}  // namespace

std::string last_library_error() {
  std::lock_guard lock(last_error_mutex);
  return last_error;
}

void forward_library_logs() {
  // SetActiveTarget returns the target it replaces, which is deleted here.
  delete wxLog::SetActiveTarget(new ForwardingLog);
  g_log_set_default_handler(&forward_glib, nullptr);
}

}  // namespace vyk::gui
