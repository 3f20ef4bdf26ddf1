/*
 * Renders a request head as one line of text for logging, quoting and escaping received text and
 * hiding the values that carry credentials.
 */
#include "http2socks/http_request_debug.h"

#include <iterator>
#include <string_view>

#include <fmt/format.h>

namespace quorvan {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kMaskedValue = "<masked>";

// Compares the parsed field id, which ignores case, so "cookie" and "COOKIE" are both masked.
bool IsSensitive(http::field name) {
  return name == http::field::authorization || name == http::field::proxy_authorization || name == http::field::cookie;
}

}  // namespace

std::string RequestDebugText(const http::request_header<>& request) {
  // The version is one number, major times ten plus minor: 11 gives 11 / 10 = 1 and 11 % 10 = 1,
  // hence HTTP/1.1.
  std::string text = fmt::format("Request {{ method: {}, target: {:?}, version: HTTP/{}.{}, headers: {{",
                                 std::string_view{request.method_string()}, std::string_view{request.target()},
                                 request.version() / 10, request.version() % 10);
  std::string_view separator = "";
  for (const auto& header : request) {
    auto out = std::back_inserter(text);
    out = fmt::format_to(out, "{}{:?}: ", separator, std::string_view{header.name_string()});
    if (IsSensitive(header.name())) {
      // Written without quotes, unlike a received value.
      fmt::format_to(out, "{}", kMaskedValue);
    } else {
      fmt::format_to(out, "{:?}", std::string_view{header.value()});
    }
    separator = ", ";
  }
  text += "} }";
  return text;
}

}  // namespace quorvan
