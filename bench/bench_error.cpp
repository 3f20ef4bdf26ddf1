/*
 * Turns the errno of a failed system call into a BenchError, copying it before formatting can
 * change it.
 */
#include "bench_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace zeq::bench {

void ThrowSystemError(std::string_view what) {
  const int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) throw BenchError(fmt::format("{}: timed out", what));
  throw BenchError(fmt::format("{}: {}", what, std::strerror(error)));
}

}  // namespace zeq::bench
