// The SOCKS5 front: one detached SocksClientTask per accepted client. The
// front itself, RunSocksFront, is declared in front.h.
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "acl/rules.h"
#include "base/deadlines.h"
#include "base/local_credentials.h"

namespace quorvan {

// Serves one client and writes its error, if any, as one Error record with
// the target quorvan::socks2socks. Never throws. The handlers drive several
// operations of the connection side by side, so its executor must be
// single-threaded, as every context of the ConnectionPool is.
// With `credentials` the client must present them (RFC 1929).
boost::asio::awaitable<void> SocksClientTask(boost::asio::ip::tcp::socket client, boost::asio::ip::tcp::endpoint server,
                                             std::shared_ptr<const acl::Rules> access_rules, Deadlines deadlines = {},
                                             std::optional<LocalCredentials> credentials = std::nullopt);

// Method negotiation and the request, within deadlines.socks_request, then
// CONNECT, BIND or UDP ASSOCIATE, each under `access_rules`. The client
// connection is closed when it returns.
boost::asio::awaitable<boost::system::error_code> HandleSocksClient(boost::asio::ip::tcp::socket client,
                                                                    boost::asio::ip::tcp::endpoint server,
                                                                    const acl::Rules& access_rules,
                                                                    Deadlines deadlines = {},
                                                                    std::optional<LocalCredentials> credentials = {});

}  // namespace quorvan
