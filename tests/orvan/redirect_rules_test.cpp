// The one redirect rule: never from https to http (any case of scheme), and
// never to another origin (scheme, host, port) for a request that carries
// credentials. First the
// rule itself, then every user of the HTTP stack meeting a hostile redirect:
// the service client (its reads and the sign-in), the chat, the heartbeat and
// the updater; the redirect's target never sees a request.
#include <gtest/gtest.h>

#include <future>
#include <iterator>
#include <vector>

#include "app/update_fetch.hpp"
#include "orvan/chat_api.hpp"
#ifdef VYK_TEST_TLS_SERVER
#include "fake_service/tls_identity.hpp"
#endif
#include "orvan/chat_stream.hpp"
#include "orvan/heartbeat_send.hpp"
#include "orvan/url_rules.hpp"
#include "support/log_capture.hpp"
#include "support/result_text.hpp"
#include "support/service_fixture.hpp"

namespace vyk::orvan {
namespace {

TEST(RedirectRule, RefusesDowngradesAlwaysAndOtherOriginsWithCredentials) {
  struct Case {
    std::string from;
    std::string location;
    // True when the request carries credentials. Only then does a change of origin lead to a
    // refusal.
    bool credentials;
    std::optional<std::string> refusal;  // nullopt: followed
  };
  // The expected refusals are matched as exact texts.
  const std::string downgrade = "refused a redirect from https to http";
  const std::string other_origin = "refused a redirect to another origin";
  // A downgrade is refused with or without credentials. Going from http to https on the same host
  // with credentials counts as another origin, because the scheme is part of the origin.
  const Case cases[] = {
      {"https://orvan.example/a", "http://orvan.example/b", false, downgrade},
      {"HTTPS://orvan.example/a", "HTTP://orvan.example/b", false, downgrade},
      {"https://orvan.example/a", "hTtP://evil.example/", false, downgrade},
      {"https://orvan.example/a", "https://cdn.example/pkg", false, std::nullopt},
      {"https://orvan.example/a", "https://cdn.example/pkg", true, other_origin},
      {"https://orvan.example/a", "https://ORVAN.example:8443/b", true, other_origin},
      {"https://orvan.example/a", "https://ORVAN.example:8443/b", false, std::nullopt},
      {"https://orvan.example/a", "https://ORVAN.example:443/b", true, std::nullopt},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/b", true, other_origin},
      {"http://[::1]:8080/a", "http://[::1]:8080/b", true, std::nullopt},
      {"https://orvan.example/a", "/relative", true, std::nullopt},
      {"https://orvan.example/a", "//evil.example/scheme-relative", true, other_origin},
      {"https://orvan.example/a", "//evil.example/scheme-relative", false, std::nullopt},
      {"http://orvan.example/a", "http://orvan.example/b", true, std::nullopt},
      {"http://orvan.example/a", "https://orvan.example/b", true, other_origin},
  };
  for (const auto& c : cases) {
    // Every location in the table must resolve, and ASSERT ends the test at the first one that
    // does not.
    auto target = resolve_location(c.from, c.location);
    ASSERT_TRUE(target) << c.location;
    // The result is compared with the optional refusal, so a followed redirect must give no error
    // text.
    EXPECT_EQ(testing::error_of(check_redirect(c.from, *target, c.credentials)), c.refusal)
        << c.from << " -> " << c.location;
  }
  // Schemes other than http and https are rejected when the location is resolved, before any
  // redirect check.
  EXPECT_FALSE(resolve_location("https://orvan.example/a", "file:///etc/passwd"));
  EXPECT_FALSE(resolve_location("https://orvan.example/a", "ftp://orvan.example/"));
}

// One user of the stack sends one exchange to `base` and says what came of
// it, as the user reports it.
using User = std::function<std::string(OrvanClient& client, HttpStack& http, const std::string& base)>;

// Turns a start function that takes a callback into a blocking call. The promise is shared so each
// copy of the callback reaches it. get() waits until the callback has run, so a callback that
// never runs blocks here forever.
template <class T>
T wait_for(const std::function<void(std::function<void(T)>)>& start) {
  auto promise = std::make_shared<std::promise<T>>();
  start([promise](T value) { promise->set_value(std::move(value)); });
  return promise->get_future().get();
}

// Reports "followed" on success, or else the display text of the client error.
std::string service_read(OrvanClient& client, HttpStack&, const std::string&) {
  auto me = wait_for<ClientResult<std::optional<records::OrvanUser>>>([&](auto then) { client.fetch_me(then); });
  return me ? "followed" : format_client_error(me.error());
}

// Signs in with the fake service's demo email and password. The result is reported the same way as
// a service read.
std::string sign_in(OrvanClient& client, HttpStack&, const std::string&) {
  auto user = wait_for<ClientResult<std::optional<records::OrvanUser>>>(
      [&](auto then) { client.login(fake::kDemoEmail, fake::kDemoPassword, then); });
  return user ? "followed" : format_client_error(user.error());
}

// Collects every chat event as compact JSON and waits for the end callback. The outcome is the
// last event, so a refused redirect shows up as the chat's unreachable event rather than as the
// refusal text.
std::string chat(OrvanClient& client, HttpStack&, const std::string& base) {
  auto events = std::make_shared<std::vector<std::string>>();
  auto ended = std::make_shared<std::promise<void>>();
  stream_chat(
      client, base, "rig-1", R"([{"role":"user","content":"hi"}])", "{}",
      [events](const records::VitalsChatEvent& event) { events->push_back(json::to_compact(event)); },
      [ended] { ended->set_value(); });
  ended->get_future().get();
  return events->empty() ? "(no event)" : events->back();
}

// The heartbeat reports only through the log. The capture is created before the send, and the
// outcome is the last DEBUG line once the done callback has run.
std::string heartbeat(OrvanClient&, HttpStack& http, const std::string& base) {
  testing::LogCapture log;
  auto logged = std::make_shared<std::promise<void>>();
  send_heartbeat(http, base, fake::kBuiltinHeartbeatKey, records::HeartbeatPayload{}, kHeartbeatDeadline,
                 [logged] { logged->set_value(); });
  logged->get_future().get();
  auto lines = log.messages("DEBUG");
  return lines.empty() ? "(no line)" : lines.back();
}

// The updater is met over TLS only (Linux).
#ifdef VYK_TEST_TLS_SERVER
std::string updater(OrvanClient&, HttpStack& http, const std::string& base) {
  app::HttpGetOptions options;
  options.accept = "application/octet-stream";
  // The download is capped at 1 << 20 = 1048576 bytes.
  options.max_bytes = 1 << 20;
  auto fetched = app::http_get(http, base + "/pkg", options);
  if (fetched) return "followed";
  if (auto* status = std::get_if<app::HttpStatusError>(&fetched.error())) return status->status;
  // "error sending request for url ({url}): {why}": the why.
  const std::string& text = std::get<app::HttpTransferError>(fetched.error()).text;
  const auto why = text.find("): ");
  return why == std::string::npos ? text : text.substr(why + 3);
}
#endif

// Each case scripts one redirect reply on a service and builds a new client against it. It then
// runs the user, compares the user's own report, and checks that the target was never asked.
TEST(RedirectRule, EveryUserOfTheStackKeepsIt) {
  // The cases over TLS are Linux only: the Windows build has no TLS library
  // beyond Schannel, so no test TLS server.
  HttpStackOptions options;
#ifdef VYK_TEST_TLS_SERVER
  fake::TlsIdentity identity;
  fake::FakeOrvan secure(0, &identity);
  // The stack trusts the certificate of the generated identity, so the https service can be
  // reached.
  options.trusted_ca_pem = identity.certificate_pem();
#endif
  fake::FakeOrvan plain;
  fake::FakeOrvan target;  // where every hostile redirect points
  // Stopped before the services, closing its connections to them.
  HttpStack http(options);
  // A data folder for the clients made in the loop.
  testing::TempDir data;

  const std::string other_host = "http://localhost:" + std::to_string(target.port()) + "/taken";
  // The same host as the service, another port.
  const std::string other_port = "http://127.0.0.1:" + std::to_string(target.port()) + "/taken";
  // Whatever the refusal, the chat's outcome is this one error event.
  const std::string chat_unreachable = json::to_compact(records::VitalsChatEvent::error(std::string(kChatUnreachable)));
  struct Case {
    const char* name;
    bool over_tls;
    std::string method;
    std::string path;
    int status;
    std::string location;
    User user;
    std::string outcome;
  };
  // Covers 302, 307 and 308 for reads, sign-in, chat and heartbeat. The last case resolves to the
  // service's own origin.
  std::vector<Case> cases = {
      {"service read to another host", false, "GET", "/api/auth/me", 302, other_host, service_read,
       "HTTP error: refused a redirect to another origin"},
      {"sign-in 307 to another host", false, "POST", "/api/auth/login", 307, other_host, sign_in,
       "HTTP error: refused a redirect to another origin"},
      {"chat 308 to another host", false, "POST", "/api/vyk-zelt/chat", 308, other_host, chat, chat_unreachable},
      {"sign-in 307 to another port", false, "POST", "/api/auth/login", 307, other_port, sign_in,
       "HTTP error: refused a redirect to another origin"},
      {"chat 308 to another port", false, "POST", "/api/vyk-zelt/chat", 308, other_port, chat, chat_unreachable},
      {"service read to another port", false, "GET", "/api/auth/me", 302, other_port, service_read,
       "HTTP error: refused a redirect to another origin"},
      {"heartbeat 307 to another host", false, "POST", std::string(kHeartbeatPath), 307, other_host, heartbeat,
       "heartbeat rejected: HTTP 307 Temporary Redirect"},
      // The rule is no blanket refusal: the service's own host is followed.
      {"service read on its own host", false, "GET", "/api/auth/me", 302, "/api/auth/me", service_read, "followed"},
  };
#ifdef VYK_TEST_TLS_SERVER
  // The scheme is upper case, so the downgrade check must ignore case. The host is the same, only
  // the port is the target's.
  const std::string downgrade = "HTTP://127.0.0.1:" + std::to_string(target.port()) + "/taken";
  const Case over_tls[] = {
      {"service read from https to http", true, "GET", "/api/auth/me", 302, downgrade, service_read,
       "HTTP error: refused a redirect from https to http"},
      {"sign-in 307 from https to http", true, "POST", "/api/auth/login", 307, downgrade, sign_in,
       "HTTP error: refused a redirect from https to http"},
      {"chat 308 from https to http", true, "POST", "/api/vyk-zelt/chat", 308, downgrade, chat, chat_unreachable},
      {"updater from https to HTTP", true, "GET", "/pkg", 302, downgrade, updater,
       "refused a redirect from https to http"},
  };
  // Adds the TLS cases so one loop runs both sets.
  cases.insert(cases.end(), std::begin(over_tls), std::end(over_tls));
#endif
  for (const auto& c : cases) {
#ifdef VYK_TEST_TLS_SERVER
    fake::FakeOrvan& service = c.over_tls ? secure : plain;
#else
    fake::FakeOrvan& service = plain;
#endif
    // Each case starts from a reset service. The redirect is then scripted for exactly this case's
    // method and path.
    service.reset();
    fake::ScriptedReply redirect;
    redirect.status = c.status;
    redirect.redirect_to = c.location;
    service.script(c.method, c.path, redirect);
    // A fresh client for each case, pointing at this service, with a 30-second timeout and the
    // shared stack.
    auto client =
        OrvanClient::create({service.url(), data.path(), default_user_agent(), std::chrono::seconds(30), &http});
    ASSERT_TRUE(client.ok()) << c.name;
    const std::string outcome = c.user(*client.value(), http, service.url());
    EXPECT_EQ(outcome, c.outcome) << c.name;
    // The target is never reset, so this checks every case up to and including this one.
    EXPECT_TRUE(target.requests().empty()) << c.name;
  }
}

}  // namespace
}  // namespace vyk::orvan
