// The SOCKS5 front: one detached SocksClientTask per accepted client.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "acl/rules.h"
#include "base/deadlines.h"
#include "base/local_credentials.h"
#include "listen/front_context.h"
#include "upstream/upstream_server.h"

namespace quorvan {

// What every client of one SOCKS5 front shares.
struct SocksFrontSettings {
  UpstreamServer server;
  std::shared_ptr<const acl::Rules> access_rules;  // never null
  Deadlines deadlines;
  // With them, a client must present them (RFC 1929).
  std::optional<LocalCredentials> credentials;
};

// Serves SOCKS5 clients until the quit signal (success) or the listener's
// first error.
boost::asio::awaitable<boost::system::error_code> RunSocksFront(FrontContext context);

// What every client of a SOCKS5 front shares, made once per front.
std::shared_ptr<const SocksFrontSettings> SocksFrontSettingsOf(const FrontContext& context);

// Serves one client and writes its error, if any, as one Error record with
// the target quorvan::socks2socks. Never throws. The handlers drive several
// operations of the connection side by side, so its executor must be
// single-threaded, as every context of the ConnectionPool is. `already_read`
// holds what was read from the client before, at most
// socks5::MessageBuffer::kCapacity bytes: the start of its greeting.
boost::asio::awaitable<void> SocksClientTask(boost::asio::ip::tcp::socket client,
                                             std::shared_ptr<const SocksFrontSettings> settings,
                                             std::vector<std::uint8_t> already_read = {});

// Method negotiation and the request, within the settings' socks_request
// deadline, then CONNECT, BIND or UDP ASSOCIATE, each under the access rules. The client
// connection is closed when it returns.
boost::asio::awaitable<boost::system::error_code> HandleSocksClient(boost::asio::ip::tcp::socket client,
                                                                    const SocksFrontSettings& settings,
                                                                    std::vector<std::uint8_t> already_read = {});

}  // namespace quorvan
