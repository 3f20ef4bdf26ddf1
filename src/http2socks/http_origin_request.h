// The head a plain request reaches its origin with.
#pragma once

#include <boost/beast/http/message.hpp>

#include "http2socks/http_request_target.h"

namespace quorvan {

// Rewrites an absolute-form request for its origin (RFC 9112 §3.2.1,
// §3.2.2): the target in origin form, and the Host field made from the
// target in place of the client's, first among the fields as a user agent
// sends it. Every other field keeps its name's case and its place.
void RewriteForOrigin(boost::beast::http::request_header<>& head, const RequestTarget& target);

}  // namespace quorvan
