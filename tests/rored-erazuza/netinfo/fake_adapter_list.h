// Adapters as a test sets them; the list "needs" bytesNeeded bytes, so a
// smaller buffer overflows as the system's would.
#pragma once

#include <cstdint>
#include <vector>

#include "netinfo/adapter_list.h"

namespace trelvis::testing {

class FakeAdapterList : public AdapterList {
 public:
  std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& bufferSize,
                             std::vector<Adapter>& list) override {
    queries.push_back(query);
    bufferSizes.push_back(bufferSize);
    if (listError != 0) return listError;
    if (growthPerCall != 0) {
      bufferSize += growthPerCall;
      return kErrorBufferOverflow;
    }
    if (bytesNeeded > bufferSize) {
      bufferSize = bytesNeeded;
      return kErrorBufferOverflow;
    }
    list = adapters;
    return 0;
  }

  std::vector<Adapter> adapters;
  std::uint32_t bytesNeeded = 0;
  std::uint32_t listError = 0;
  std::uint32_t growthPerCall = 0;  // a list that outgrows every buffer
  std::vector<AdapterQuery> queries;
  std::vector<std::uint32_t> bufferSizes;  // as each call received it
};

}  // namespace trelvis::testing
