// http_requests_c<clients>: GET requests per second to the HTTP origin,
// `clients` clients at once, each waiting for its response before the next
// request.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "http_client.h"
#include "tunnel_route.h"

namespace zeq::bench {

// Every client keeps one connection to `server` (an HTTP proxy, or the
// origin itself) and sends its requests on it in `form`.
double MeasureKeepAliveRequestRate(unsigned clients, const boost::asio::ip::tcp::endpoint& server, TargetForm form,
                                   const boost::asio::ip::tcp::endpoint& origin);

// Every request travels in a tunnel of its own through `route`: the work an
// HTTP proxy does upstream for each request it forwards.
double MeasureTunnelPerRequestRate(unsigned clients, const TunnelRoute& route,
                                   const boost::asio::ip::tcp::endpoint& origin);

}  // namespace zeq::bench
