#include "http2socks/http_front_error.h"

#include <string_view>

#include <fmt/format.h>

namespace quorvan {
namespace {

class HttpFrontCategoryImpl : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "quorvan.http"; }

  std::string message(int value) const override {
    switch (static_cast<HttpFrontError>(value)) {
      case HttpFrontError::kServiceFailed: return "error from user's Service";
      case HttpFrontError::kInvalidTarget: return "invalid request target";
    }
    return "unknown http front error";
  }
};

}  // namespace

const boost::system::error_category& HttpFrontCategory() {
  static const HttpFrontCategoryImpl category;
  return category;
}

boost::system::error_code make_error_code(HttpFrontError error) {
  return {static_cast<int>(error), HttpFrontCategory()};
}

std::string ErrorDebugText(const boost::system::error_code& error) {
  return fmt::format("Error {{ category: {:?}, value: {}, message: {:?} }}", std::string_view{error.category().name()},
                     error.value(), error.message());
}

}  // namespace quorvan
