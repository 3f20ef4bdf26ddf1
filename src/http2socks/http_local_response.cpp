#include "http2socks/http_local_response.h"

#include <string>

namespace quorvan {

namespace http = boost::beast::http;

LocalResponse MakeLocalResponse(http::status status, unsigned version, std::string_view body) {
  LocalResponse response{status, version, std::string(body)};
  response.prepare_payload();
  return response;
}

LocalResponse MakeConnectAccepted(unsigned version) { return LocalResponse{http::status::ok, version}; }

}  // namespace quorvan
