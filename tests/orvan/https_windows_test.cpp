// The HTTP stack over the Windows build's own TLS (Schannel), against the
// stand-in service of the Linux build serving https on loopback, which the
// Windows check starts: VYK_TEST_TLS_URL with the authority to trust in
// VYK_TEST_TLS_CA, and VYK_TEST_TLS_ELSEWHERE_URL, a service on the same
// address whose certificate (VYK_TEST_TLS_ELSEWHERE_CA) names another host.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "orvan/http_stack.hpp"
#include "platform/environment.hpp"
#include "support/under_wine.hpp"

namespace vyk::orvan {
namespace {

struct Service {
  std::string url;
  std::string authority_pem;
};

// The service named by the variables, or nothing when they are not set.
std::optional<Service> service_from(const char* url_variable, const char* ca_variable) {
  const auto url = platform::environment_variable(url_variable);
  auto ca_file = platform::environment_variable(ca_variable);
  if (!url || !ca_file) return std::nullopt;
  // Reached by host name, as the program reaches its service: this curl's
  // Schannel back end matches the certificate's DNS names only.
  std::string by_name = *url;
  if (const auto at = by_name.find("//127.0.0.1:"); at != std::string::npos) by_name.replace(at + 2, 9, "localhost");
  if (ca_file->starts_with('/')) ca_file = "Z:" + *ca_file;  // the Linux side's path, as wine shows it
  std::ifstream in(*ca_file, std::ios::binary);
  return Service{by_name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

TEST(HttpsOverSchannel, TheTrustedServiceAnswersAndCertificateAndHostAreChecked) {
  const auto service = service_from("VYK_TEST_TLS_URL", "VYK_TEST_TLS_CA");
  const auto elsewhere = service_from("VYK_TEST_TLS_ELSEWHERE_URL", "VYK_TEST_TLS_ELSEWHERE_CA");
  if (!service || !elsewhere) {
    GTEST_SKIP() << "no https service to reach: scripts/windows-check.sh starts the Linux build's fake_orvan for it";
  }
  ASSERT_TRUE(service->url.starts_with("https://localhost:")) << service->url;
  ASSERT_FALSE(service->authority_pem.empty());
  ASSERT_FALSE(elsewhere->authority_pem.empty());

  // Both authorities trusted: only the host check can refuse the other one.
  HttpStack trusting({service->authority_pem + elsewhere->authority_pem});
  HttpRequest reset = get(service->url + "/__fake/reset");
  reset.method = "POST";
  const auto reset_done = trusting.send(reset);
  ASSERT_EQ(reset_done.status, 200) << reset_done.error;

  const auto news = trusting.send(get(service->url + "/api/vyk-zelt/news"));
  EXPECT_EQ(news.outcome, HttpResponse::Outcome::complete) << news.error;
  EXPECT_EQ(news.status, 200);
  EXPECT_NE(news.body.find("\"items\""), std::string::npos) << news.body;

  // A redirect from this https service to http is refused over Schannel too.
  HttpRequest script = get(service->url + "/__fake/script");
  script.method = "POST";
  script.json_body = R"({"method":"GET","path":"/start","status":302,"redirectTo":"http://127.0.0.1:9/taken"})";
  const auto scripted = trusting.send(script);
  ASSERT_EQ(scripted.status, 200) << scripted.error;
  const auto downgrade = trusting.send(get(service->url + "/start"));
  EXPECT_EQ(downgrade.outcome, HttpResponse::Outcome::not_sent);
  EXPECT_EQ(downgrade.error, "refused a redirect from https to http");

  // The certificate names another host: refused although its authority is trusted.
  const auto wrong_host = trusting.send(get(elsewhere->url + "/api/vyk-zelt/news"));
  EXPECT_EQ(wrong_host.outcome, HttpResponse::Outcome::not_sent);
  EXPECT_NE(wrong_host.error, "");
}

// Without the test's authority the service is not trusted: the check is
// then Schannel's own, against the system's authorities.
TEST(HttpsOverSchannel, AServiceOfAnAuthorityNotTrustedIsRefused) {
  const auto service = service_from("VYK_TEST_TLS_URL", "VYK_TEST_TLS_CA");
  if (!service) {
    GTEST_SKIP() << "no https service to reach: scripts/windows-check.sh starts the Linux build's fake_orvan for it";
  }
  HttpStack plain;
  const auto untrusted = plain.send(get(service->url + "/api/vyk-zelt/news"));
  if (untrusted.outcome == HttpResponse::Outcome::complete && testing::under_wine()) {
    GTEST_SKIP() << "wine's Schannel accepts a server certificate that no authority of the system vouches for; "
                    "unchecked here: a service whose authority the system does not trust is refused";
  }
  EXPECT_EQ(untrusted.outcome, HttpResponse::Outcome::not_sent);
  EXPECT_NE(untrusted.error, "");
}

}  // namespace
}  // namespace vyk::orvan
