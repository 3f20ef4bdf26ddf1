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
  }
  return nullptr;
}

}  // namespace

boost::system::error_code make_error_code(HttpFrontError error) {
  static const EnumErrorCategory<HttpFrontError> category("quorvan.http", Describe, "unknown http front error");
  return category.Make(error);
}

std::string ErrorDebugText(const boost::system::error_code& error) {
  return fmt::format("Error {{ category: {:?}, value: {}, message: {:?} }}", std::string_view{error.category().name()},
                     error.value(), error.message());
}

}  // namespace quorvan
