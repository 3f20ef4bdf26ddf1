#include "http2socks/http_request_routing.h"

#include <string>
#include <string_view>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>

#include "base/log.h"
#include "http2socks/http_head_rules.h"

namespace quorvan {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kConnectWithoutHost = "CONNECT must be to a socket address";

std::optional<std::string_view> TargetFault(const http::request_header<>& head, const RequestTarget& target) {
  if (head.method() == http::verb::connect) {
    if (target.has_userinfo) return "CONNECT target must not carry userinfo";
    if (target.port == 0) return "CONNECT target must not name port 0";
    return std::nullopt;
  }
  if (target.form == TargetForm::Authority) return "only CONNECT takes a host:port target";
  // Origin-form and "*" name no host: a proxy has nowhere to send them.
  if (target.host.empty()) return "request target must be an absolute URI such as http://host/path";
  return std::nullopt;
}

std::optional<std::string_view> HeadFault(const http::request_header<>& head) {
  const auto hosts = head.count(http::field::host);
  if (hosts > 1) return "more than one Host field";
  if (hosts == 0 && head.version() >= kHttp11) return "HTTP/1.1 request without a Host field";
  // RFC 9112 §6.1: such framing is faulty. The chunked body is left unread,
  // so the connection closes after the answer.
  if (head.version() < kHttp11 && head.count(http::field::transfer_encoding) > 0) {
    return "Transfer-Encoding in an HTTP/1.0 request";
  }
  return std::nullopt;
}

}  // namespace

std::optional<LocalResponse> UnroutableRefusal(const http::request_header<>& head, const RequestTarget& target) {
  if (head.method() == http::verb::connect && target.host.empty()) {
    QUORVAN_LOG(Error, log::kHttpTarget, "CONNECT host is not socket addr: {:?}", std::string_view{head.target()});
    return MakeLocalResponse(http::status::bad_request, head.version(), kConnectWithoutHost);
  }
  auto fault = TargetFault(head, target);
  if (!fault) fault = HeadFault(head);
  if (!fault) return std::nullopt;
  QUORVAN_LOG(Error, log::kHttpTarget, "bad request: {} ({} {:?})", *fault, std::string_view{head.method_string()},
              std::string_view{head.target()});
  return MakeLocalResponse(http::status::bad_request, head.version(), std::string(*fault) + "\n");
}

}  // namespace quorvan
