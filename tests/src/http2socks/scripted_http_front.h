// The HTTP front on real sockets with a scripted upstream SOCKS5 server that
// also plays the destination, so that a test sees every byte either side
// receives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/deadlines.h"
#include "base/log.h"
#include "base/target_address.h"
#include "bytes.h"
#include "front_harness.h"
#include "http2socks/http2socks.h"
#include "http_test_client.h"
#include "recording_sink.h"
#include "scripted_upstream.h"

namespace quorvan::test {

inline constexpr std::string_view kTarget = log::kHttpTarget;

// A SOCKS5 CONNECT request for a domain name.
inline Bytes ConnectToDomain(std::string_view host, std::uint16_t port) {
  Bytes request;
  request.reserve(5 + host.size() + 2);
  for (std::uint8_t byte : {std::uint8_t{0x05}, std::uint8_t{0x01}, std::uint8_t{0x00},  // VER, CMD CONNECT, RSV
                            std::uint8_t{0x03},                                          // ATYP domain name
                            static_cast<std::uint8_t>(host.size())}) {
    request.push_back(byte);
  }
  for (char c : host) request.push_back(static_cast<std::uint8_t>(c));
  request.push_back(static_cast<std::uint8_t>(port >> 8));
  request.push_back(static_cast<std::uint8_t>(port & 0xFF));
  return request;
}

// A plain request as a client sends it through the proxy (absolute form, with
// Host) and as the origin then receives it (origin form); `rest` is what
// follows the Host field: more fields, the blank line, a body.
struct PlainRequest {
  std::string sent;
  std::string forwarded;
};

inline PlainRequest PlainRequestTo(std::string_view method, std::string_view authority, std::string_view path,
                                   std::string_view rest = "\r\n") {
  return {fmt::format("{} http://{}{} HTTP/1.1\r\nHost: {}\r\n{}", method, authority, path, authority, rest),
          fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n{}", method, path, authority, rest)};
}

class HttpFrontTest : public testing::Test {
 protected:
  explicit HttpFrontTest(FrontFunction front = RunHttpFront, Deadlines deadlines = {})
      : front_{front, upstream_.Endpoint(), {boost::asio::ip::address_v4::loopback(), 0}, deadlines} {
    log::SetMaxLevel(log::LevelFilter::Trace);
    sink_.Clear();
  }

  // The upstream side of one forwarded request: the SOCKS5 CONNECT to the
  // destination, the request bytes exactly as expected, then the response.
  void ServeForwarded(std::string_view host, std::uint16_t port, std::string_view expected_request,
                      std::string_view response) {
    ASSERT_FALSE(upstream_.Accept());
    auto connect = upstream_.ServeConnect();
    ASSERT_TRUE(connect) << connect.error().message();
    EXPECT_EQ(connect->raw_request, ConnectToDomain(host, port));
    auto forwarded = upstream_.ReadExactly(expected_request.size());
    ASSERT_TRUE(forwarded) << forwarded.error().message();
    EXPECT_EQ(TextOf(*forwarded), expected_request);
    ASSERT_FALSE(upstream_.Write(BytesOf(response)));
  }

  std::vector<std::string> Messages(log::Level level) const { return sink_.Messages(level, kTarget); }

  std::string ServiceError(const HttpTestClient& client, std::string_view text) const {
    return fmt::format("http service on incoming {} error: {}", EndpointText(client.LocalEndpoint()), text);
  }

  RecordingSink& sink_ = RecordingSink::Installed();
  ScriptedUpstream upstream_;
  FrontHarness front_;
};

}  // namespace quorvan::test
