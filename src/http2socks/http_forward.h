// Forwards one plain request over its own upstream connection and relays the
// response back.
#pragma once

#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "http2socks/http_exchange.h"
#include "upstream/upstream_connector.h"

namespace quorvan {

// A plain request whose upstream connection is open; nothing is sent yet. The
// connection serves this one request and is then dropped.
struct ForwardedExchange {
  std::unique_ptr<UpstreamStream> upstream;
};

// The interim (1xx) responses one request may bring before its final one; an
// origin that sends more is answered 502, so it cannot hold the request for
// good.
inline constexpr std::size_t kMaxInterimResponses = 32;

// Sends the request as ProxyRequest left it (method, target, version, headers
// in their received case and order, the body streamed) while the response is
// read and streamed to the client as it arrives, so a destination that
// answers before the whole body (and stops reading) is still heard. Interim
// responses other than 101 go on to an HTTP/1.1 client as they come:
// "Expect: 100-continue" is the origin's to answer. After a relayed 101 the end says `upgraded` and
// both connections are the tunnel's. Ends with HttpFrontError::ServiceFailed
// when no response head came, answering 502 (or 400 for a request body that
// breaks) while the client has no part of a final response yet; an upstream
// failure within the response body is the record "Connection failed: {:?}"
// and ends the connection without an error.
boost::asio::awaitable<ExchangeEnd> ForwardRequest(UpstreamStream& upstream, ClientRequest& request);

}  // namespace quorvan
