// Loopback servers for the updater's tests: `UpdateServer` serves the
// release manifest and packages with cpp-httplib; `RawHttpServer` answers
// every connection with bytes of its own making (a body longer than its
// announced size, a body that never ends), which a well-behaved server
// cannot send. Both listen on 127.0.0.1 only, on a free port. A TLS server
// exists only where the tests have a TLS library of their own (Linux).
#pragma once

#include <httplib.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#ifdef VYK_TEST_TLS_SERVER
#include "fake_service/tls_identity.hpp"
#endif

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vyk::testing {

class UpdateServer {
 public:
  UpdateServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") { start(); }
#ifdef VYK_TEST_TLS_SERVER
  // With a TLS identity (which must outlive the server) it speaks https only.
  explicit UpdateServer(const fake::TlsIdentity* tls)
      : server_(std::make_unique<httplib::SSLServer>(tls->certificate(), tls->key())), scheme_("https") {
    start();
  }
#endif
  ~UpdateServer() {
    server_->stop();
    thread_.join();
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  httplib::Server& http() {
    return *server_;
  }
  std::string url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  void serve_text(const std::string& path, std::string body, const char* type = "application/json") {
    server_->Get(path, [body = std::move(body), type](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, type);
    });
  }

 private:
  void start() {
    // One request per connection: a connection the client keeps open would
    // hold the server's stop for its whole keep-alive wait.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
};

class RawHttpServer {
 public:
  using Socket = asio::ip::tcp::socket;

  // `respond` writes the whole response to the connected socket.
  explicit RawHttpServer(std::function<void(Socket& socket)> respond)
      : respond_(std::move(respond)), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  // A last connection of its own wakes the waiting accept.
  ~RawHttpServer() {
    stopping_ = true;
    asio::error_code ignored;
    Socket wake(io_);
    wake.connect({asio::ip::address_v4::loopback(), port_}, ignored);
    thread_.join();
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Writes all of `bytes`; false once the peer has gone.
  static bool send_all(Socket& socket, std::string_view bytes) {
    asio::error_code error;
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
  }

 private:
  void serve() {
    while (!stopping_) {
      Socket peer(io_);
      asio::error_code error;
      acceptor_.accept(peer, error);
      if (error || stopping_) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const std::size_t got = peer.read_some(asio::buffer(buffer), error);
        if (error) break;
        request.append(buffer, got);
      }
      respond_(peer);
    }
  }

  std::function<void(Socket&)> respond_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace vyk::testing
