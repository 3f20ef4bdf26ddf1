// Runs this program again with other arguments, for a measurement that needs
// a fresh process.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zeq::bench {

// Starts /proc/self/exe with `arguments`, returns what it wrote to standard
// output (its standard error is ours). Throws when it cannot start, outlives
// `timeout` (it is then killed) or exits with a non-zero status.
std::string RunSelf(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout);

}  // namespace zeq::bench
