// What a run could leak: the process's threads and open descriptors.
#pragma once

#include <optional>

namespace quorvan::test {

struct ProcessResources {
  long threads = 0;
  long descriptors = 0;
};

// Absent where the platform gives no cheap count.
std::optional<ProcessResources> CurrentProcessResources();

}  // namespace quorvan::test
