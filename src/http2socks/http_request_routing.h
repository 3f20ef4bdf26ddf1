// Whether a request names something the front can route: a target of the
// form its method takes, Host fields as HTTP/1.1 asks, and framing its
// version allows.
#pragma once

#include <optional>

#include <boost/beast/http/message.hpp>

#include "http2socks/http_local_response.h"
#include "http2socks/http_request_target.h"

namespace quorvan {

// The 400 Bad Request, with a body and an Error record saying why, to a
// request that cannot be routed; none when it can. Such a request never
// reaches the upstream.
std::optional<LocalResponse> UnroutableRefusal(const boost::beast::http::request_header<>& head,
                                               const RequestTarget& target);

}  // namespace quorvan
