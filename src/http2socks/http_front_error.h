// Errors the HTTP front raises itself, and the debug form of any error value
// used in its records.
#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace quorvan {

enum class HttpFrontError {
  ServiceFailed = 1,  // the upstream connection or the exchange over it failed
  InvalidTarget,      // the request target is not a URI the front can route
  AmbiguousFraming,   // the framing fields allow more than one reading of the body's end
  HeadTimedOut,       // the request head did not arrive within its deadline
  OriginClosedEarly,  // the origin closed before a whole response head arrived
  ResponseHeadTooLarge,
  ClientLeft,  // the client closed before its response was over
  TooManyInterimResponses,
  UnrequestedUpgrade,  // a 101 to a request that asked for no other protocol
};

boost::system::error_code make_error_code(HttpFrontError error);

// Category, value and message, e.g. Error { category: "beast.http", value: 3, message: "partial message" }.
std::string ErrorDebugText(const boost::system::error_code& error);

}  // namespace quorvan

template <>
struct boost::system::is_error_code_enum<quorvan::HttpFrontError> : std::true_type {};
