// Failures of the benchmark program. A figure that fails is reported in the
// table with the error's text; the other figures still run.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zeq::bench {

class BenchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path under test does not offer the feature (a refused SOCKS5 command).
class Unsupported : public BenchError {
 public:
  using BenchError::BenchError;
};

// "<what>: <strerror(errno)>"; errno EAGAIN (a socket time-out) reads "timed out".
[[noreturn]] void ThrowSystemError(std::string_view what);

}  // namespace zeq::bench
