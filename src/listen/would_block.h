// A call on a non-blocking socket that found nothing to do yet.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan {

// EAGAIN and EWOULDBLOCK are one value on Linux but not on every system.
inline bool WouldBlock(const boost::system::error_code& error) {
  return error == boost::asio::error::would_block || error == boost::asio::error::try_again;
}

}  // namespace quorvan
