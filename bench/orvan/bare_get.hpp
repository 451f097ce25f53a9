// A GET through a bare libcurl easy handle, the service benchmarks' side
// without the program's client.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vyk::bench {

// Returns the body. The measured requests carry the client's cookie and
// User-Agent, so both sides send the same headers.
inline std::string bare_get(CURL* handle, const std::string& url, const std::string& cookie,
                            const std::string& agent = {}) {
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_COOKIE, cookie.empty() ? nullptr : cookie.c_str());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.empty() ? nullptr : agent.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(
      handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(handle);
  return body;
}

}  // namespace vyk::bench
