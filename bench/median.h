// The median of a few samples: steadier than the mean on a machine whose
// load changes while the figures run.
#pragma once

#include <algorithm>
#include <vector>

namespace zeq::bench {

// `samples` must not be empty; with an even count, the mean of the middle two.
inline double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

}  // namespace zeq::bench
