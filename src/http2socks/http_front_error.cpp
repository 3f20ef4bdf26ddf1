#include "http2socks/http_front_error.h"

#include <string_view>

#include <fmt/format.h>

#include "base/enum_error_category.h"

namespace quorvan {
namespace {

const char* Describe(HttpFrontError error) {
  switch (error) {
    case HttpFrontError::ServiceFailed: return "error from user's Service";
    case HttpFrontError::InvalidTarget: return "invalid request target";
    case HttpFrontError::AmbiguousFraming: return "ambiguous message framing (Transfer-Encoding and Content-Length)";
    case HttpFrontError::HeadTimedOut: return "request head not received in time";
    case HttpFrontError::OriginClosedEarly: return "origin closed early, before a whole response head";
    case HttpFrontError::ResponseHeadTooLarge: return "response head too large (over 64 KiB)";
    case HttpFrontError::ClientLeft: return "the client closed before the response was over";
    case HttpFrontError::TooManyInterimResponses: return "too many interim (1xx) responses (over 32)";
    case HttpFrontError::UnrequestedUpgrade: return "switching protocols that the request did not ask for";
  }
  return nullptr;
}

}  // namespace

boost::system::error_code make_error_code(HttpFrontError error) {
  // An error_code refers to its category without owning it, so one static instance outlives the
  // codes and lets comparisons such as read_error == HttpFrontError::ClientLeft match.
  static const EnumErrorCategory<HttpFrontError> category("quorvan.http", Describe, "unknown http front error");
  return category.Make(error);
}

std::string ErrorDebugText(const boost::system::error_code& error) {
  // Doubled braces print as single ones; {:?} quotes and escapes the text, so a line break in a
  // message cannot split the record.
  return fmt::format("Error {{ category: {:?}, value: {}, message: {:?} }}", std::string_view{error.category().name()},
                     error.value(), error.message());
}

}  // namespace quorvan
