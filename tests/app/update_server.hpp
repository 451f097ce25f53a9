// Loopback servers for the updater's tests: `UpdateServer` serves the
// release manifest and packages with cpp-httplib; `RawHttpServer` answers
// every connection with bytes of its own making (a body longer than its
// announced size, a body that never ends), which a well-behaved server
// cannot send. Both listen on 127.0.0.1 only, on a free port.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_service/tls_identity.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vyk::testing {

class UpdateServer {
 public:
  // With a TLS identity (which must outlive the server) it speaks https only.
  explicit UpdateServer(const fake::TlsIdentity* tls = nullptr)
      : server_(make_server(tls)), scheme_(tls != nullptr ? "https" : "http") {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() {
    server_->stop();
    thread_.join();
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  httplib::Server& http() { return *server_; }
  std::string url(const std::string& path) const { return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path; }

  void serve_text(const std::string& path, std::string body, const char* type = "application/json") {
    server_->Get(path, [body = std::move(body), type](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, type);
    });
  }

 private:
  static std::unique_ptr<httplib::Server> make_server(const fake::TlsIdentity* tls) {
    if (tls == nullptr) return std::make_unique<httplib::Server>();
    return std::make_unique<httplib::SSLServer>(tls->certificate(), tls->key());
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
};

class RawHttpServer {
 public:
  // `respond` writes the whole response to the connected socket.
  explicit RawHttpServer(std::function<void(int socket)> respond) : respond_(std::move(respond)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Writes all of `bytes`; false once the peer has gone.
  static bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  void serve() {
    for (;;) {
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      respond_(peer);
      ::close(peer);
    }
  }

  std::function<void(int)> respond_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vyk::testing
