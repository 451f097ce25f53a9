#include "orvan/http_client.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "platform/environment.hpp"
#include "text/ascii_case.hpp"
#include "text/split.hpp"

namespace vyk::orvan {
namespace {

std::once_flag global_init_once;

std::string_view trim(std::string_view text) {
  return text::trim(text, text::Space::ascii);
}

// True when `text` equals `lower_text` (lower case) ignoring case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_text) {
  return std::equal(text.begin(), text.end(), lower_text.begin(), lower_text.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The value of the header line when its name is `name` (lower case; matched
// ignoring case). Runs for every header line, so it copies nothing.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  if (!equals_ignoring_case(line.substr(0, name.size()), name)) return std::nullopt;
  return trim(line.substr(name.size() + 1));
}

// True when the environment names a proxy libcurl may use.
bool environment_names_a_proxy() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const auto value = platform::environment_variable(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

// ---- URLs and headers ----

std::optional<UrlParts> parse_http_url(std::string_view text) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  parts.scheme = text::ascii_lower(url_part(url.get(), CURLUPART_SCHEME));
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  parts.host = text::ascii_lower(url_part(url.get(), CURLUPART_HOST));
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  parts.path = url_part(url.get(), CURLUPART_PATH);
  // GCC 12 at -O3 sees an overlap in the inlined std::string assignment
  // that cannot happen (a false -Wrestrict, GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (parts.path.empty()) parts.path = "/";
#pragma GCC diagnostic pop
  return parts;
}

namespace {

using UrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

// The parsed request URL, handed to libcurl as it is; an empty handle with
// `refusal` filled when the text is not an absolute http or https URL.
UrlHandle parse_request_url(std::string_view text, std::string& refusal) {
  UrlHandle url(curl_url());
  if (!url) {
    refusal = "out of memory";
    return url;
  }
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0);
  if (code != CURLUE_OK) {
    refusal = fmt::format("invalid URL \"{}\": {}", text, curl_url_strerror(code));
    url.reset();
    return url;
  }
  std::string scheme = text::ascii_lower(url_part(url.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") {
    refusal = fmt::format("invalid URL \"{}\": only http and https are allowed", text);
    url.reset();
  }
  return url;
}

}  // namespace

bool is_downgrade_redirect(std::string_view from_url, std::string_view location) {
  auto scheme_is = [](std::string_view url, std::string_view scheme) {
    std::string_view head = trim(url).substr(0, scheme.size() + 1);
    return text::ascii_lower(head) == std::string(scheme) + ":";
  };
  return scheme_is(from_url, "https") && scheme_is(location, "http");
}

bool header_value_is_unsafe(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

// ---- The shared cookie jar ----

struct HttpClient::Shared {
  CURLSH* handle = nullptr;
  // One cache line each: threads taking different kinds do not contend
  // for one line.
  struct alignas(64) Lock {
    std::mutex mutex;
  };
  std::array<Lock, CURL_LOCK_DATA_LAST + 1> locks;

  Shared() {
    handle = curl_share_init();
    if (handle == nullptr) return;
    curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() {
    if (handle != nullptr) curl_share_cleanup(handle);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].mutex.lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].mutex.unlock();
  }
};

// ---- One request's exchange with libcurl's callbacks ----

struct HttpClient::Exchange {
  const HttpRequest* request = nullptr;
  CURL* handle = nullptr;
  bool follow_redirects = true;
  std::size_t max_body_bytes = 0;

  bool head_done = false;  // the final reply's head has arrived
  std::uint16_t status = 0;
  std::string content_type;
  std::string location;
  std::string body;
  bool dropped = false;
  bool stopped = false;
  std::string own_error;  // a failure of ours that ended the transfer

  // Returns false to end the transfer.
  bool on_header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      content_type.clear();
      location.clear();
      return true;
    }
    if (auto value = header_value(line, "content-type")) {
      content_type = std::string(*value);
      return true;
    }
    if (auto value = header_value(line, "location")) {
      location = std::string(*value);
      return true;
    }
    if (!trim(line).empty()) return true;

    // The blank line that ends a head.
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return true;  // an interim reply; the real one follows
    if (code >= 300 && code < 400 && !location.empty() && follow_redirects) return redirect_allowed();
    head_done = true;
    status = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 65535));
    if (request->on_head && !request->on_head(status)) {
      dropped = true;
      return false;
    }
    return true;
  }

  // A redirect that libcurl is about to follow: never from https to http.
  bool redirect_allowed() {
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr && is_downgrade_redirect(effective, location)) {
      own_error = "refused a redirect from https to http";
      return false;
    }
    return true;
  }

  bool on_body_bytes(std::string_view chunk) {
    if (!head_done) return true;  // the body of a redirect: not ours
    if (request->on_body) {
      if (request->on_body(chunk)) return true;
      stopped = true;
      return false;
    }
    if (body.size() + chunk.size() > max_body_bytes) {
      own_error = max_body_bytes % (std::size_t{1} << 20) == 0
                      ? fmt::format("reply body exceeds {} MiB", max_body_bytes >> 20)
                      : fmt::format("reply body exceeds {} bytes", max_body_bytes);
      return false;
    }
    body.append(chunk);
    return true;
  }

  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Exchange*>(user);
    try {
      return self->on_header_line(std::string_view(data, size * count)) ? size * count : 0;
    } catch (const std::exception& error) {
      self->own_error = error.what();
      return 0;
    } catch (...) {
      self->own_error = "unknown error in the header handler";
      return 0;
    }
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Exchange*>(user);
    try {
      return self->on_body_bytes(std::string_view(data, size * count)) ? size * count : 0;
    } catch (const std::exception& error) {
      self->own_error = error.what();
      return 0;
    } catch (...) {
      self->own_error = "unknown error in the body handler";
      return 0;
    }
  }
};

// ---- A request's header lines ----

// One request's extra header lines as libcurl reads them: nodes that point
// at text the request, the client or the program owns, so no line is
// copied for libcurl. Holds at most the `capacity` given.
class HttpClient::HeaderList {
 public:
  explicit HeaderList(std::size_t capacity) {
    composed_.reserve(capacity);
    nodes_.reserve(capacity);
  }
  // `line` must outlive the transfer.
  void add(const char* line) { nodes_.push_back(curl_slist{const_cast<char*>(line), nullptr}); }
  void add(std::string line) {
    composed_.push_back(std::move(line));  // reserved: never moves the lines already added
    add(composed_.back().c_str());
  }
  // The linked list, valid while this object lives and gets no more lines.
  curl_slist* link() {
    for (std::size_t i = 0; i + 1 < nodes_.size(); ++i) nodes_[i].next = &nodes_[i + 1];
    return nodes_.empty() ? nullptr : nodes_.data();
  }

 private:
  std::vector<std::string> composed_;
  std::vector<curl_slist> nodes_;
};

// ---- HttpClient ----

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)),
      user_agent_unsafe_(header_value_is_unsafe(options_.user_agent)),
      agent_as_option_(environment_names_a_proxy()),
      user_agent_line_(options_.user_agent.empty() ? std::string() : "User-Agent: " + options_.user_agent) {}

std::unique_ptr<HttpClient> HttpClient::create(HttpClientOptions options, std::string& error) {
  CURLcode init_code = CURLE_OK;
  std::call_once(global_init_once, [&] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_code != CURLE_OK) {
    error = curl_easy_strerror(init_code);
    return nullptr;
  }
  std::unique_ptr<HttpClient> client(new HttpClient(std::move(options)));
  if (client->options_.cookie_jar) {
    client->shared_ = std::make_unique<Shared>();
    client->jar_handle_ = curl_easy_init();
    if (client->shared_->handle == nullptr || client->jar_handle_ == nullptr) {
      error = "could not set up the cookie jar";
      return nullptr;
    }
    // The share alone gives this handle the jar to read and fill; it never
    // transfers, so it needs no cookie engine (and no cookie file list).
    curl_easy_setopt(client->jar_handle_, CURLOPT_SHARE, client->shared_->handle);
  }
  return client;
}

HttpClient::~HttpClient() {
  for (const IdleHandle& idle : idle_handles_) curl_easy_cleanup(idle.handle);
  if (jar_handle_ != nullptr) curl_easy_cleanup(jar_handle_);
}

CURL* HttpClient::acquire_handle() {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_handles_.empty()) {
      // The handle this thread used last, when it is idle: its state is
      // still in this core's caches, where another thread's is not.
      auto mine = std::find_if(idle_handles_.begin(), idle_handles_.end(),
                               [](const IdleHandle& idle) { return idle.last_thread == std::this_thread::get_id(); });
      if (mine != idle_handles_.end()) std::iter_swap(mine, idle_handles_.end() - 1);
      CURL* handle = idle_handles_.back().handle;
      idle_handles_.pop_back();
      return handle;  // with its open connections; prepare() sets every option that varies
    }
  }
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return nullptr;
  // What never changes for this client is set once. The handle is never
  // reset: libcurl 7.88 loses the cookie file list of a handle on reset.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.deadline.count()));
  if (options_.follow_redirects) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  }
  // The agent goes out as one of the request's header lines, which costs
  // libcurl a formatting pass less per request than its own agent option.
  // A proxy in the environment keeps the option: libcurl then sends the
  // agent in a tunnel's CONNECT as well, and the line is left out.
  if (!options_.user_agent.empty() && agent_as_option_) {
    curl_easy_setopt(handle, CURLOPT_USERAGENT, options_.user_agent.c_str());
  }
  if (!options_.trusted_ca_pem.empty()) {
    curl_blob authorities{options_.trusted_ca_pem.data(), options_.trusted_ca_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &authorities);
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Exchange::header_callback);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Exchange::write_callback);
  if (shared_) {
    curl_easy_setopt(handle, CURLOPT_SHARE, shared_->handle);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // the cookie engine, on the share's jar
  }
  return handle;
}

void HttpClient::release_handle(CURL* handle) {
  std::lock_guard lock(pool_mutex_);
  idle_handles_.push_back({handle, std::this_thread::get_id()});
}

void HttpClient::prepare(CURL* handle, const HttpRequest& request, CURLU* url, Exchange& exchange,
                         HeaderList& headers) {
  curl_easy_setopt(handle, CURLOPT_CURLU, url);  // only read: libcurl copies it for the transfer
  headers.add("Expect:");
  bool own_agent = false;
  for (const auto& [name, value] : request.headers) {
    std::string line = name;
    line += ": ";
    line += value;
    headers.add(std::move(line));
    own_agent = own_agent || equals_ignoring_case(name, "user-agent");
  }
  // A request's own agent replaces the client's, as libcurl's option does.
  if (!user_agent_line_.empty() && !agent_as_option_ && !own_agent) headers.add(user_agent_line_.c_str());

  // The method: GET first, which also clears a body left from the handle's
  // previous request, then the body and any other method name.
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  if (request.method != "GET") {
    if (request.method == "POST" || request.json_body) {
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      const std::size_t size = request.json_body ? request.json_body->size() : 0;
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.json_body ? request.json_body->c_str() : "");
      headers.add(request.json_body ? "Content-Type: application/json" : "Content-Type:");
    }
    if (request.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.link());

  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
}

CURLU* HttpClient::parsed_url(const std::string& text, std::unique_ptr<CURLU, CurlUrlFree>& own, std::string& refusal) {
  {
    std::lock_guard lock(urls_mutex_);
    if (auto kept = parsed_urls_.find(text); kept != parsed_urls_.end()) return kept->second.get();
  }
  UrlHandle url = parse_request_url(text, refusal);
  if (!url) return nullptr;
  std::lock_guard lock(urls_mutex_);
  if (parsed_urls_.size() < kMaxKeptUrls) {
    // Another thread may have kept the same text meanwhile: either is fine.
    return parsed_urls_.try_emplace(text, std::move(url)).first->second.get();
  }
  own = std::move(url);
  return own.get();
}

HttpResponse HttpClient::send(const HttpRequest& request) {
  HttpResponse response;
  UrlHandle own_url;
  CURLU* url = parsed_url(request.url, own_url, response.error);
  if (url == nullptr) return response;
  for (const auto& [name, value] : request.headers) {
    if (header_value_is_unsafe(value) || header_value_is_unsafe(name)) {
      response.error = fmt::format("invalid value for the header `{}`", name);
      return response;
    }
  }
  if (user_agent_unsafe_) {
    response.error = "invalid value for the header `User-Agent`";
    return response;
  }

  CURL* handle = acquire_handle();
  if (handle == nullptr) {
    response.error = "out of memory";
    return response;
  }
  Exchange exchange;
  exchange.request = &request;
  exchange.handle = handle;
  exchange.follow_redirects = options_.follow_redirects;
  exchange.max_body_bytes = std::min(request.max_body_bytes.value_or(options_.max_body_bytes), options_.max_body_bytes);
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer.data());
  HeaderList headers(request.headers.size() + 3);  // Expect, the agent, the content type
  prepare(handle, request, url, exchange, headers);

  CURLcode code = curl_easy_perform(handle);

  // Nothing of this request stays pointed at by the pooled handle.
  curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  release_handle(handle);

  response.status = exchange.status;
  response.content_type = std::move(exchange.content_type);
  response.body = std::move(exchange.body);
  if (code == CURLE_OK && exchange.head_done) {
    response.outcome = HttpResponse::Outcome::complete;
    return response;
  }
  if (exchange.dropped) {
    response.outcome = HttpResponse::Outcome::dropped;
    return response;
  }
  if (exchange.stopped) {
    response.outcome = HttpResponse::Outcome::stopped;
    return response;
  }
  if (!exchange.own_error.empty()) {
    response.error = std::move(exchange.own_error);
  } else if (code == CURLE_OK) {
    response.error = "the reply ended without a final head";
  } else {
    response.error = error_buffer[0] != '\0' ? std::string(error_buffer.data()) : curl_easy_strerror(code);
  }
  response.outcome = exchange.head_done ? HttpResponse::Outcome::body_failed : HttpResponse::Outcome::not_sent;
  return response;
}

std::vector<StoredCookie> HttpClient::cookies() {
  std::vector<StoredCookie> out;
  if (jar_handle_ == nullptr) return out;
  std::lock_guard lock(jar_mutex_);
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(jar_handle_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (auto cookie = parse_cookie_list_line(item->data)) out.push_back(std::move(*cookie));
  }
  curl_slist_free_all(list);
  return out;
}

void HttpClient::add_cookie_line(const std::string& line) {
  if (jar_handle_ == nullptr) return;
  std::lock_guard lock(jar_mutex_);
  curl_easy_setopt(jar_handle_, CURLOPT_COOKIELIST, line.c_str());
}

void HttpClient::clear_cookies() {
  if (jar_handle_ == nullptr) return;
  std::lock_guard lock(jar_mutex_);
  curl_easy_setopt(jar_handle_, CURLOPT_COOKIELIST, "ALL");
}

}  // namespace vyk::orvan
