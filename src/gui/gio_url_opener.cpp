/*
 * Launches the address with GIO's default handler. A failure becomes an Error naming the address
 * and GIO's message, and the GError is freed.
 */
#include "gui/gio_url_opener.hpp"

#include <gio/gio.h>

#include <string>

namespace vyk::gui {

Result<void> GioUrlOpener::open(std::string_view url) {
  const std::string address(url);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return {};
  // A failure without a GError gets a generic text.
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return Error("could not open " + address + ": " + text);
}

}  // namespace vyk::gui
