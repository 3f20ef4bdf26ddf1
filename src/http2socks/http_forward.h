// Forwards one plain request over its own upstream connection and relays the
// response back.
#pragma once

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

// Sends the request as ProxyRequest left it (method, target, version, headers
// in their received case and order, the body streamed) while the response is read and
// streamed to the client as it arrives, so a destination that answers before
// the whole body (and stops reading) is still heard. Interim 1xx responses
// other than 101 are consumed: the client's "Expect: 100-continue" is answered
// here. Ends with HttpFrontError::ServiceFailed when no response head came;
// an upstream failure within the response body is the record
// "Connection failed: {:?}" and ends the connection without an error.
boost::asio::awaitable<ExchangeEnd> ForwardRequest(UpstreamStream& upstream, ClientRequest& request);

}  // namespace quorvan
