// Just enough of an HTTP/1.1 client for the load generators: CONNECT, GET
// and reading a response whose body length is given by Content-Length.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "client_socket.h"

namespace zeq::bench {

enum class TargetForm { Origin, Absolute };

// Asks the proxy for a tunnel; throws unless it answers 200.
void HttpConnect(ClientSocket& socket, const boost::asio::ip::tcp::endpoint& destination);

// A keep-alive GET of "/" on `origin`: "/" in origin form, or the whole URL
// in absolute form as a proxy wants it.
void SendGet(ClientSocket& socket, const boost::asio::ip::tcp::endpoint& origin, TargetForm form);

// Reads the head and the body; throws unless the status is 200.
void ReadResponse(ClientSocket& socket);

}  // namespace zeq::bench
