// A front with local credentials, run through quorvan_run_config as a client
// runs it, with the direct SOCKS5 server as its upstream. The hub is stopped
// and joined when the fixture ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "direct_socks5_server.h"
#include "hub_run.h"
#include "linked_exports.h"
#include "log_line_recorder.h"
#include "quorvan.h"

namespace quorvan::test {

inline constexpr std::string_view kUser = "alice";
inline constexpr std::string_view kPassword = "open sesame";

// VER X'01', ULEN UNAME, PLEN PASSWD.
inline std::string PasswordRequest(std::string_view user, std::string_view password) {
  return std::string(1, '\x01') + static_cast<char>(user.size()) + std::string(user) +
         static_cast<char>(password.size()) + std::string(password);
}

// CONNECT to an IPv4 destination.
inline std::string ConnectRequest(const boost::asio::ip::tcp::endpoint& destination) {
  const auto address = destination.address().to_v4().to_bytes();
  return std::string("\x05\x01\x00\x01", 4) + std::string(address.begin(), address.end()) +
         static_cast<char>(destination.port() >> 8) + static_cast<char>(destination.port() & 0xff);
}

class CredentialFront {
 public:
  // `credentials` is the JSON text of the two members, or empty for none.
  CredentialFront(std::string_view source_type, std::string_view credentials) {
    auto started = zeq::DirectSocks5Server::Start({boost::asio::ip::address_v4::loopback(), 0});
    if (!started) throw boost::system::system_error(started.error(), "direct SOCKS5 server");
    upstream_ = std::move(*started);
    quorvan_set_log_callback(&LogLineRecorder::Callback, &recorder_);
    RunArguments arguments;
    arguments.config_json =
        fmt::format(R"({{"source_type": "{}", "listen_addr": "127.0.0.1:0", "server_addr": "127.0.0.1:{}"{}{}}})",
                    source_type, upstream_->Endpoint().port(), credentials.empty() ? "" : ", ", credentials);
    run_ = std::make_unique<HubRun>(exports_, std::move(arguments));
    const auto port = run_->WaitForPort();
    if (!port) throw std::runtime_error("the front did not announce its port");
    proxy_ = {boost::asio::ip::address_v4::loopback(), *port};
  }

  ~CredentialFront() {
    EXPECT_EQ(quorvan_stop(), 0);
    EXPECT_EQ(run_->WaitForResult(), 0);
    run_.reset();
    quorvan_set_log_callback(nullptr, nullptr);
  }

  CredentialFront(const CredentialFront&) = delete;
  CredentialFront& operator=(const CredentialFront&) = delete;

  static std::string Members() { return fmt::format(R"("username": "{}", "password": "{}")", kUser, kPassword); }

  const boost::asio::ip::tcp::endpoint& Proxy() const { return proxy_; }
  LogLineRecorder& Recorder() { return recorder_; }

 private:
  const cli::QuorvanExports exports_{LinkedExports()};
  LogLineRecorder recorder_;
  std::unique_ptr<zeq::DirectSocks5Server> upstream_;
  std::unique_ptr<HubRun> run_;
  boost::asio::ip::tcp::endpoint proxy_;
};

}  // namespace quorvan::test
