/*
 * Issues the care card's requests through OrvanClient and turns each reply into a value or an
 * error text for `then`. fetch_care_status and fetch_balance share fetch_status and differ only in
 * path, fallback object and texts. start_care_checkout reads a records::Reply instead. In every
 * callback the checks run in the same order: sent, 2xx status, complete outcome, then parse.
 */
#include "orvan/care_api.hpp"

#include "build_settings.hpp"
#include "json/record.hpp"
#include "log/logging.hpp"
#include "orvan/status_text.hpp"
#include "records/account_records.hpp"

namespace vyk::orvan {
namespace {

// The lines of the care card's commands, under the module name they have
// always been logged with.
constexpr std::string_view kCareLogTarget = "vyk_zelt_lib::commands";

// Reads the reply after a drop of every status but 2xx.
void read_only_success(HttpRequest& request) {
  // The head hook answers true only for a 2xx status.
  request.on_head = [](const HttpHead& head) { return is_success(head.status); };
}

std::string site_host() {
  // Used only in error texts; when the configured URL does not parse, the whole URL text is shown
  // instead.
  auto parts = parse_http_url(build::service_url);
  return parts ? parts->host : std::string(build::service_url);
}

// One status endpoint: its path, the object given when it cannot be used, and the two prefixes for
// log and error texts.
struct StatusEndpoint {
  std::string_view path;
  json::Object fallback;
  std::string_view unreachable_text;
  std::string_view unreadable_text;
};

// The status pattern: the service's JSON on a 2xx, the fallback object
// (with "httpStatus" for a refusal) otherwise.
void fetch_status(OrvanClient& client, std::string_view base_url, StatusEndpoint endpoint, ThenText<json::Value> then) {
  HttpRequest request = client.request("GET", std::string(base_url) + std::string(endpoint.path));
  read_only_success(request);
  // The cap applies while the body arrives; a larger body ends in an outcome that is not complete.
  request.max_body_bytes = kMaxStatusReplyBytes;
  client.start(std::move(request),
               [endpoint = std::move(endpoint), then = std::move(then)](const HttpResponse& response) mutable -> void {
                 // An unreachable service is not an error for the page: it gets the fallback
                 // without "httpStatus".
                 if (!response.sent()) {
                   log::debug(kCareLogTarget, "{}: {}", endpoint.unreachable_text, response.error);
                   return then(json::Value(std::move(endpoint.fallback)));
                 }
                 if (!is_success(response.status)) {
                   // A 503, for example, gives the fallback with "httpStatus": 503 added.
                   endpoint.fallback["httpStatus"] = json::Value(static_cast<std::uint64_t>(response.status));
                   return then(json::Value(std::move(endpoint.fallback)));
                 }
                 const std::string unreadable(endpoint.unreadable_text);
                 // A 2xx whose body was not fully read, such as one over kMaxStatusReplyBytes, is
                 // the only status failure reported as an error.
                 if (response.outcome != HttpResponse::Outcome::complete)
                   return then(Error(unreadable + ": " + response.error));
                 // Any JSON value is accepted; its shape is not checked here.
                 auto value = json::from_json<json::Value>(response.body);
                 if (!value) return then(Error(unreadable + ": " + value.error().message()));
                 then(std::move(*value));
               });
}

}  // namespace

void fetch_care_status(OrvanClient& client, std::string_view base_url, ThenText<json::Value> then) {
  // Every flag is false except "unavailable".
  json::Object fallback{{"authenticated", json::Value(false)},
                        {"cardOnFile", json::Value(false)},
                        {"subscribed", json::Value(false)},
                        {"unavailable", json::Value(true)}};
  fetch_status(
      client, base_url,
      {"/api/vyk-zelt/care-status", std::move(fallback), "care status unreachable", "could not read care status"},
      std::move(then));
}

void fetch_balance(OrvanClient& client, std::string_view base_url, ThenText<json::Value> then) {
  // The balance fallback has fewer members than the care fallback.
  json::Object fallback{{"signedIn", json::Value(false)}, {"unavailable", json::Value(true)}};
  fetch_status(client, base_url,
               {"/api/vyk-zelt/balance", std::move(fallback), "balance unreachable", "could not read balance"},
               std::move(then));
}

void start_care_checkout(OrvanClient& client, std::string_view base_url, ThenText<std::string> then) {
  // The POST carries no body; the service decides the checkout from the request alone.
  HttpRequest request = client.request("POST", std::string(base_url) + "/api/vyk-zelt/care-subscription");
  read_only_success(request);
  client.start(std::move(request), [then = std::move(then)](const HttpResponse& response) {
    // The host is worked out only when the request has failed.
    if (!response.sent()) return then(Error("could not reach " + site_host() + ": " + response.error));
    if (!is_success(response.status)) {
      return then(Error("checkout endpoint returned HTTP " + status_text(response.status)));
    }
    if (response.outcome != HttpResponse::Outcome::complete) {
      return then(Error("could not parse checkout reply: " + response.error));
    }
    auto parsed = json::from_json<records::Reply>(response.body);
    if (!parsed) return then(Error("could not parse checkout reply: " + parsed.error().message()));
    // A reply's error is checked before its URL, so a reply holding both fails.
    if (parsed->error) return then(Error(*parsed->error));
    if (parsed->url) return then(*parsed->url);
    // The reply parsed but held neither an error nor a URL.
    then(Error("checkout URL missing from reply"));
  });
}

}  // namespace vyk::orvan
