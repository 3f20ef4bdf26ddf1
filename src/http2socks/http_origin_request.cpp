#include "http2socks/http_origin_request.h"

#include <utility>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

namespace quorvan {

namespace http = boost::beast::http;

void RewriteForOrigin(http::request_header<>& head, const RequestTarget& target) {
  // Beast inserts only at the end, so the head is built anew with Host first.
  http::request_header<> rewritten;
  rewritten.method_string(head.method_string());
  rewritten.target(target.OriginForm(head.method() == http::verb::options));
  rewritten.version(head.version());
  rewritten.insert(http::field::host, target.host_field);
  for (const auto& field : head) {
    if (field.name() != http::field::host) rewritten.insert(field.name(), field.name_string(), field.value());
  }
  head = std::move(rewritten);
}

}  // namespace quorvan
