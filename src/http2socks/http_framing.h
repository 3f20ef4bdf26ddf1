// Message framing (where a body ends) that only one reading can give: a
// message whose framing fields disagree is refused rather than forwarded,
// since the next hop could read it another way and take the rest for a
// further message.
#pragma once

#include <boost/optional/optional.hpp>
#include <cstdint>

#include <boost/beast/http/fields.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

// Fails with HttpFrontError::AmbiguousFraming when the head carries both
// Transfer-Encoding and Content-Length, more than one Transfer-Encoding
// field, a coding list whose last coding is not chunked (or that names
// chunked twice), or Content-Length values that differ or are not decimal
// numbers.
boost::system::error_code CheckFraming(const boost::beast::http::fields& headers);

// Leaves the framing fields saying exactly what the parser decided: repeated
// or listed Content-Length values become one field with the one number (the
// name keeps its received case). A message that CheckFraming passed has
// nothing else to settle.
void SettleContentLength(boost::beast::http::fields& headers, const boost::optional<std::uint64_t>& content_length);

}  // namespace quorvan
