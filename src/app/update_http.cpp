/*
 * Runs one GET on a fresh libcurl easy handle. http_get sets the URL, protocol limits, redirects,
 * headers, timeouts and the write callback, then performs the transfer on the calling thread.
 * on_body checks every piece against the status, the announced length and the cap before appending
 * it to the Transfer's body, and records why it refused; returning 0 makes libcurl abort.
 * Afterwards http_get turns a caught exception, a recorded status, a recorded failure or a libcurl
 * error into its result, in that order.
 */
#include "app/update_http.hpp"

#include <curl/curl.h>

#include <exception>
#include <memory>

#include "build_settings.hpp"
#include "orvan/status_text.hpp"
#include "platform/system_words.hpp"

namespace vyk::app {
namespace {

// "404 Not Found": the code with its registered phrase, never the server's
// own wording.
std::string status_text(long code) {
  // HTTP status codes have three digits, so they fit the 16-bit parameter.
  return orvan::status_text(static_cast<std::uint16_t>(code));
}

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void ensure_curl() {
  // A static local is initialised once, even across threads. A failed initialisation is remembered
  // and thrown again on every later call.
  static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (ready != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpGetOptions* options = nullptr;
  std::string body;
  std::optional<HttpStatusError> status_error;
  std::optional<std::string> failure;
  std::exception_ptr exception;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    long code = 0;
    // The status is checked on each piece, so a non-2xx response is stopped at its first body
    // piece, before on_piece runs.
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) {
      transfer.status_error = HttpStatusError{status_text(code)};
      return 0;
    }
    // libcurl reports -1 when the length is unknown; total then stays nullopt and only the cap
    // applies.
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const std::uint64_t max_bytes = transfer.options->max_bytes;
    std::optional<std::uint64_t> total;
    if (announced >= 0) total = static_cast<std::uint64_t>(announced);
    if (total && *total > max_bytes) {
      transfer.failure = "the response announces " + std::to_string(*total) + " bytes, more than the limit of " +
                         std::to_string(max_bytes) + " bytes";
      return 0;
    }
    // body holds every earlier accepted piece, so this is the running count including the current
    // piece.
    const std::uint64_t received = transfer.body.size() + std::uint64_t{length};
    if (total && received > *total) {
      transfer.failure = "the response is longer than its announced " + std::to_string(*total) + " bytes";
      return 0;
    }
    if (received > max_bytes) {
      transfer.failure = "the response exceeds the limit of " + std::to_string(max_bytes) + " bytes";
      return 0;
    }
    // The reservation happens once, on the first piece, and the total was already checked against
    // max_bytes above.
    if (transfer.body.empty() && total) transfer.body.reserve(*total);
    transfer.body.append(data, length);
    if (transfer.options->on_piece) transfer.options->on_piece(length, total);
    return length;
  } catch (...) {
    transfer.exception = std::current_exception();
    return 0;
  }
}

}  // namespace

HttpGetResult http_get(const std::string& url, const HttpGetOptions& options) {
  ensure_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return HttpTransferError{"could not create an HTTP request"};
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.options = &options;

  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, ("Accept: " + std::string(options.accept)).c_str()));
  const bool secure = url.starts_with("https://");
  const std::string user_agent =
      "vyk-zelt/" + std::string(build::version) + " (" + std::string(platform::kSystemName) + ")";
  char error_buffer[CURL_ERROR_SIZE] = {};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An https start may only be redirected to https, while an http start may be redirected to
  // either.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  // Stops libcurl from using signals for its timeouts, which matters when several threads run
  // transfers.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // Zero or a negative timeout leaves the transfer without an overall limit.
  if (options.total_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  }
  // Together with LOW_SPEED_TIME, this fails the transfer when fewer than 1 byte per second
  // arrives over stall_timeout. With 60 s, that is a minute of near silence.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  if (!options.trusted_ca_pem.empty()) {
    // CURL_BLOB_COPY makes libcurl keep its own copy, so the PEM need not outlive setopt.
    curl_blob authorities{const_cast<char*>(options.trusted_ca_pem.data()), options.trusted_ca_pem.size(),
                          CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &authorities);
  }

  const CURLcode result = curl_easy_perform(c);
  // This is checked first, so a callback's exception is not hidden behind the write error that the
  // 0 return causes.
  if (transfer.exception) std::rethrow_exception(transfer.exception);
  if (transfer.status_error) return *transfer.status_error;
  if (transfer.failure) return HttpTransferError{*transfer.failure};
  if (result != CURLE_OK) {
    // The error buffer carries libcurl's detailed message when it was filled; otherwise the
    // generic text for the code is used.
    std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    return HttpTransferError{"error sending request for url (" + url + "): " + text};
  }
  // A response without a body never reaches on_body, so its status is checked here. For example, a
  // 404 with an empty body is caught at this point.
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200 || code > 299) return HttpStatusError{status_text(code)};
  return std::move(transfer.body);
}

}  // namespace vyk::app
