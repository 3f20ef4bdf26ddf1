// What holds for every message head the HTTP front reads or writes: how long
// a head may be, that bodies stream without a size limit, and the version of
// the messages the front writes itself.
#pragma once

#include <cstddef>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/optional/optional.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

// Browsers' cookies alone pass 8 KiB; a longer head is answered 431 (request)
// or 502 (response).
inline constexpr std::size_t kMaxHeadSize = 65536;

// HTTP/1.1 as the parser numbers versions: major * 10 + minor.
inline constexpr unsigned kHttp11 = 11;

// A body streams through a fixed buffer, so only the head is bounded.
template <bool IsRequest>
void ApplyParserLimits(boost::beast::http::basic_parser<IsRequest>& parser) {
  parser.body_limit(boost::none);
  parser.header_limit(kMaxHeadSize);
}

// Whether a head read failed because the head passed kMaxHeadSize (or the
// read buffer, which holds a whole head).
bool IsHeadTooLong(const boost::system::error_code& error);

}  // namespace quorvan
