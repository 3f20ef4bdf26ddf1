#include "http2socks/http_head_rules.h"

#include <boost/beast/http/error.hpp>

namespace quorvan {

namespace http = boost::beast::http;

bool IsHeadTooLong(const boost::system::error_code& error) {
  return error == http::error::header_limit || error == http::error::buffer_overflow;
}

}  // namespace quorvan
