/*
 * Runs one GET on the orvan HTTP stack. A Collector is shared by the request's head and body
 * callbacks. The head callback refuses non-success statuses and announced sizes above the cap. The
 * body callback counts bytes, enforces the announced and maximum sizes, and either hands each
 * piece to the writer or appends it to a buffer it grows itself. Once send returns, http_get reads
 * the collector's state and maps it to a status, oversize or transfer error, or returns the body.
 */
#include "app/update_fetch.hpp"

#include <algorithm>
#include <memory>

#include "build_settings.hpp"
#include "orvan/status_text.hpp"
#include "platform/system_words.hpp"

namespace vyk::app {
namespace {

// The body as it arrives, with the checks a piece must pass. Touched on the
// network thread only, until the exchange is over.
struct Collector {
  // Points at http_get's options argument, which stays valid because http_get does not return
  // before send does.
  const HttpGetOptions* options = nullptr;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::string body;
  std::optional<std::string> failure;
  bool oversize = false;  // the failure is the body's size
  std::optional<HttpStatusError> status_error;

  // Each refusal returns false, the value the callbacks give to end the transfer.
  bool too_large(std::string text) {
    failure = std::move(text);
    oversize = true;
    return false;
  }

  bool on_head(const orvan::HttpHead& head) {
    if (!orvan::is_success(head.status)) {
      status_error = HttpStatusError{orvan::status_text(head.status)};
      return false;
    }
    total = head.content_length;
    if (total && *total > options->max_bytes) {
      return too_large("the response announces " + std::to_string(*total) + " bytes, more than the limit of " +
                       std::to_string(options->max_bytes) + " bytes");
    }
    // The announced total is already known to be within max_bytes here, so this reservation is
    // bounded by the cap.
    if (total && !options->write) body.reserve(static_cast<std::size_t>(*total));
    return true;
  }

  bool on_piece(std::string_view piece) {
    received += piece.size();
    // The announced length is checked first, so a body that runs past it reports that even while
    // it is still under the cap.
    if (total && received > *total) {
      return too_large("the response is longer than its announced " + std::to_string(*total) + " bytes");
    }
    if (received > options->max_bytes) {
      return too_large("the response exceeds the limit of " + std::to_string(options->max_bytes) + " bytes");
    }
    if (options->write) {
      if (auto written = options->write(piece); !written) {
        failure = written.error().message();
        return false;
      }
    } else if (received > body.capacity()) {
      // Grown by hand so that the buffer never outgrows the cap.
      const std::uint64_t doubled = std::max<std::uint64_t>(received, std::uint64_t{body.capacity()} * 2);
      body.reserve(static_cast<std::size_t>(std::min(doubled, options->max_bytes)));
    }
    if (!options->write) body.append(piece);
    // The callback gets this piece's size, not the running count, and only after the piece has
    // been accepted.
    if (options->on_piece) options->on_piece(piece.size(), total);
    return true;
  }
};

}  // namespace

HttpGetResult http_get(orvan::HttpStack& http, const std::string& url, const HttpGetOptions& options) {
  // Each callback lambda holds its own copy of the pointer, so the collector lives as long as the
  // request's callbacks do, even past this call.
  auto collector = std::make_shared<Collector>();
  collector->options = &options;

  orvan::HttpRequest request;
  request.url = url;
  request.headers.emplace_back("Accept", std::string(options.accept));
  request.user_agent = "vyk-zelt/" + std::string(build::version) + " (" + std::string(platform::kSystemName) + ")";
  request.stall_timeout = options.limits.stall_time;
  request.stall_bytes_per_sec = options.limits.stall_bytes_per_sec;
  request.deadline = options.limits.ceiling;
  request.on_head = [collector](const orvan::HttpHead& head) { return collector->on_head(head); };
  request.on_body = [collector](std::string_view piece) { return collector->on_piece(piece); };

  orvan::HttpResponse response = http.send(std::move(request));
  // The collector's own reasons are read before the stack's outcome, and a status error before any
  // size or transfer failure.
  if (collector->status_error) return HttpGetError(*collector->status_error);
  if (collector->failure && collector->oversize) return HttpGetError(HttpOversizeError{*collector->failure});
  if (collector->failure) return HttpGetError(HttpTransferError{*collector->failure});
  if (response.outcome != orvan::HttpResponse::Outcome::complete) {
    return HttpGetError(HttpTransferError{"error sending request for url (" + url + "): " + response.error});
  }
  // With a writer the body was never appended to, so the result's text is empty.
  return std::move(collector->body);
}

}  // namespace vyk::app
