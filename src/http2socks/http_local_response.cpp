#include "http2socks/http_local_response.h"

#include <string>

#include <fmt/format.h>

namespace quorvan {

namespace http = boost::beast::http;

LocalResponse MakeLocalResponse(http::status status, unsigned version, std::string_view body) {
  // The body is copied into the response, so the view need only last for the call.
  LocalResponse response{status, version, std::string(body)};
  // Needs the body in place: an empty one gives Content-Length: 0, which ends the message on a
  // kept connection.
  response.prepare_payload();
  return response;
}

LocalResponse MakeGatewayFailure(const boost::system::error_code& cause, std::string_view detail, unsigned version) {
  const bool timed_out = cause == boost::system::errc::timed_out;
  LocalResponse response{timed_out ? http::status::gateway_timeout : http::status::bad_gateway, version,
                         std::string(detail) + "\n"};
  // Version 11 gets Connection: close; version 10 closes by default.
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

LocalResponse MakeProxyAuthenticationChallenge(unsigned version) {
  LocalResponse response = MakeLocalResponse(http::status::proxy_authentication_required, version);
  response.set(http::field::proxy_authenticate, R"(Basic realm="quorvan")");
  return response;
}

std::string ConnectAcceptedHead(unsigned version) {
  return fmt::format("HTTP/{}.{} 200 OK\r\n\r\n", version / 10, version % 10);
}

}  // namespace quorvan
