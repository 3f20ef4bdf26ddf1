// Forwards one plain request over its own upstream connection.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "http_exchange.h"
#include "upstream_connector.h"

namespace quorvan {

// The response head has been read; its body is still to be streamed from the
// upstream, which is used for this one request and then dropped.
struct ForwardedResponse {
  std::unique_ptr<UpstreamStream> upstream;
  std::unique_ptr<ResponseParser> parser;
};

// Sends the request as received (method, target, version, headers in their
// received case and order, the body streamed) and reads the final response
// head into request.buffers.upstream_read. Interim 1xx responses other than
// 101 are consumed: the client's "Expect: 100-continue" is answered here.
boost::asio::awaitable<boost::system::result<ForwardedResponse>> ForwardRequest(
    std::unique_ptr<UpstreamStream> upstream, ClientRequest& request);

}  // namespace quorvan
