// splice(2) between a socket and a pipe, non-blocking, errors as values.
#pragma once

#include <cstddef>

#include <boost/system/result.hpp>

namespace quorvan {

// Up to `size` bytes from the socket into the pipe; 0 at end of stream.
boost::system::result<std::size_t> SpliceIn(int socket, int pipe_write, std::size_t size);

// Up to `size` bytes from the pipe into the socket. A socket whose peer is
// gone fails with EPIPE and raises no SIGPIPE, as send with MSG_NOSIGNAL.
boost::system::result<std::size_t> SpliceOut(int pipe_read, int socket, std::size_t size);

// The errors by which splice says these descriptors do not support it.
bool SpliceUnsupported(const boost::system::error_code& error);

}  // namespace quorvan
