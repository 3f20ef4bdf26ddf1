// A problem with what the user gave rather than with the run: quorvan-cli
// names it in one line and exits with the usage code.
#pragma once

#include <stdexcept>

namespace quorvan::cli {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvan::cli
