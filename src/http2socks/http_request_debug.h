// The debug form of a request head for the "req: " Trace record.
#pragma once

#include <string>

#include <boost/beast/http/message.hpp>

namespace quorvan {

// Method, target, version and headers in received order and case; the values
// of Authorization, Proxy-Authorization and Cookie are masked.
std::string RequestDebugText(const boost::beast::http::request_header<>& request);

}  // namespace quorvan
