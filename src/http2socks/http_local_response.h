// The responses the HTTP front writes itself rather than forwarding.
#pragma once

#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace quorvan {

using LocalResponse = boost::beast::http::response<boost::beast::http::string_body>;

// With the body length header that the library adds (title case).
LocalResponse MakeLocalResponse(boost::beast::http::status status, unsigned version, std::string_view body = {});

// 504 Gateway Timeout when `cause` is a time-out, 502 Bad Gateway otherwise,
// with the one-line body `detail` (the target and the cause), and the
// connection to be closed.
LocalResponse MakeGatewayFailure(const boost::system::error_code& cause, std::string_view detail, unsigned version);

// 407 Proxy Authentication Required with the Basic challenge of the realm
// "quorvan", to a request whose credentials are missing or wrong.
LocalResponse MakeProxyAuthenticationChallenge(unsigned version);

// The whole 200 to a CONNECT, ready to write: a 2xx answer to CONNECT carries
// no body length header (RFC 9110 §9.3.6), nor any other field.
std::string ConnectAcceptedHead(unsigned version);

}  // namespace quorvan
