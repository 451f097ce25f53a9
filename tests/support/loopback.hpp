// Loopback addresses for tests: a port on which nothing listens.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <string>

namespace vyk::testing {

// A port the system just handed out and took back, so nothing listens on it.
inline unsigned short free_loopback_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// A loopback address on which nothing listens.
inline std::string closed_port_url() {
  return "http://127.0.0.1:" + std::to_string(free_loopback_port());
}

}  // namespace vyk::testing
