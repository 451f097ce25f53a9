#include "orvan/heartbeat_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vyk::orvan {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// State of one transfer, seen by the header callback.
struct Transfer {
  CURL* easy = nullptr;
  std::optional<std::uint16_t> status;
};

// Called by libcurl for every header line. At the blank line that ends a
// final head (status 200 or more; nothing is followed) the status is kept
// and the transfer stopped, so the body is never read.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line != "\r\n" && line != "\n") return size * count;
  long code = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return size * count;  // an interim head; the final one follows
  transfer->status = static_cast<std::uint16_t>(std::clamp(code, 0L, 65535L));
  return 0;
}

size_t discard_body(char*, size_t size, size_t count, void*) noexcept {
  return size * count;
}

// The URL parsed as an absolute http or https URL, or why it is not one.
UrlPtr parse_url(const std::string& text, std::string& error) {
  UrlPtr url(curl_url());
  if (!url) {
    error = "out of memory";
    return nullptr;
  }
  if (auto code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
    error = fmt::format("invalid URL {:?}: {}", text, curl_url_strerror(code));
    return nullptr;
  }
  char* scheme = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  const std::string name = scheme ? scheme : "";
  curl_free(scheme);
  if (name != "http" && name != "https") {
    error = fmt::format("invalid URL {:?}: unsupported scheme {:?}", text, name);
    return nullptr;
  }
  return url;
}

}  // namespace

struct CurlPlainHttp::Handle {
  CURL* easy = nullptr;
  ~Handle() { curl_easy_cleanup(easy); }
};

bool is_sendable_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

CurlPlainHttp::CurlPlainHttp(std::chrono::milliseconds deadline)
    : handle_(std::make_unique<Handle>()), deadline_(deadline) {
  handle_->easy = curl_easy_init();
  if (!handle_->easy) throw std::runtime_error("the heartbeat's HTTP client could not be built");
}

CurlPlainHttp::~CurlPlainHttp() = default;

PlainReply CurlPlainHttp::post(const PlainRequest& request) {
  PlainReply reply;
  HeaderList headers;
  const auto add_header = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    (void)headers.release();
    headers.reset(grown);
  };
  for (const auto& [name, value] : request.headers) {
    if (!is_sendable_header_value(value)) {
      reply.error = fmt::format("invalid header value for {}", name);
      return reply;
    }
    // "name;" is libcurl's form of a header with an empty value.
    add_header(value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value));
  }
  add_header("Content-Type: " + request.content_type);
  add_header("Expect:");

  UrlPtr url = parse_url(request.url, reply.error);
  if (!url) return reply;

  CURL* easy = handle_->easy;
  curl_easy_reset(easy);  // keeps the handle's connections, drops the last request's options
  Transfer transfer{easy, std::nullopt};
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_CURLU, url.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline_.count()));
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode code = curl_easy_perform(easy);
  // Nothing of this request may outlive it inside the handle.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_CURLU, nullptr);

  if (transfer.status) {
    reply.status = transfer.status;  // the head arrived; stopping there is not a failure
  } else if (code != CURLE_OK) {
    reply.error = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  } else {
    reply.error = "the reply ended without a head";
  }
  return reply;
}

}  // namespace vyk::orvan
