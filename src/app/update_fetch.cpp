#include "app/update_fetch.hpp"

#include <algorithm>
#include <memory>

#include "build_settings.hpp"
#include "orvan/status_text.hpp"
#include "platform/system_words.hpp"

namespace vyk::app {
namespace {

using Clock = std::chrono::steady_clock;

// The body as it arrives, with the checks a piece must pass. Touched on the
// network thread only, until the exchange is over.
struct Collector {
  const HttpGetOptions* options = nullptr;
  Clock::time_point started = Clock::now();
  std::optional<std::uint64_t> total;
  std::optional<Clock::time_point> deadline;  // the sized one, once the head has come
  std::string body;
  std::optional<std::string> failure;
  std::optional<HttpStatusError> status_error;

  bool on_head(const orvan::HttpHead& head) {
    if (!orvan::is_success(head.status)) {
      status_error = HttpStatusError{orvan::status_text(head.status)};
      return false;
    }
    total = head.content_length;
    if (total && *total > options->max_bytes) {
      failure = "the response announces " + std::to_string(*total) + " bytes, more than the limit of " +
                std::to_string(options->max_bytes) + " bytes";
      return false;
    }
    if (options->sized_deadline) deadline = started + options->sized_deadline->for_size(total);
    if (total) body.reserve(static_cast<std::size_t>(*total));
    return true;
  }

  bool on_piece(std::string_view piece) {
    const std::uint64_t received = body.size() + std::uint64_t{piece.size()};
    if (total && received > *total) {
      failure = "the response is longer than its announced " + std::to_string(*total) + " bytes";
      return false;
    }
    if (received > options->max_bytes) {
      failure = "the response exceeds the limit of " + std::to_string(options->max_bytes) + " bytes";
      return false;
    }
    if (deadline && Clock::now() > *deadline) {
      failure = "the download did not finish in time";
      return false;
    }
    if (received > body.capacity()) {
      // Grown by hand so that the buffer never outgrows the cap.
      const std::uint64_t doubled = std::max<std::uint64_t>(received, std::uint64_t{body.capacity()} * 2);
      body.reserve(static_cast<std::size_t>(std::min(doubled, options->max_bytes)));
    }
    body.append(piece);
    if (options->on_piece) options->on_piece(piece.size(), total);
    return true;
  }
};

}  // namespace

std::chrono::milliseconds SizedDeadline::for_size(std::optional<std::uint64_t> announced) const {
  if (!announced || min_bytes_per_sec == 0) return ceiling;
  const std::uint64_t transfer_ms =
      *announced / min_bytes_per_sec * 1000 + *announced % min_bytes_per_sec * 1000 / min_bytes_per_sec;
  const std::uint64_t limit = static_cast<std::uint64_t>(ceiling.count());
  const std::uint64_t grace_ms = static_cast<std::uint64_t>(grace.count());
  if (transfer_ms >= limit || grace_ms >= limit - transfer_ms) return ceiling;
  return std::chrono::milliseconds(static_cast<std::int64_t>(grace_ms + transfer_ms));
}

HttpGetResult http_get(orvan::HttpStack& http, const std::string& url, const HttpGetOptions& options) {
  auto collector = std::make_shared<Collector>();
  collector->options = &options;

  orvan::HttpRequest request;
  request.url = url;
  request.headers.emplace_back("Accept", std::string(options.accept));
  request.user_agent = "vyk-zelt/" + std::string(build::version) + " (" + std::string(platform::kSystemName) + ")";
  request.stall_timeout = options.stall_timeout;
  request.deadline = options.total_timeout.count() > 0 ? options.total_timeout
                     : options.sized_deadline          ? options.sized_deadline->ceiling
                                                       : std::chrono::milliseconds(30'000);
  request.on_head = [collector](const orvan::HttpHead& head) { return collector->on_head(head); };
  request.on_body = [collector](std::string_view piece) { return collector->on_piece(piece); };

  orvan::HttpResponse response = http.send(std::move(request));
  if (collector->status_error) return *collector->status_error;
  if (collector->failure) return HttpTransferError{*collector->failure};
  if (response.outcome != orvan::HttpResponse::Outcome::complete) {
    return HttpTransferError{"error sending request for url (" + url + "): " + response.error};
  }
  return std::move(collector->body);
}

}  // namespace vyk::app
