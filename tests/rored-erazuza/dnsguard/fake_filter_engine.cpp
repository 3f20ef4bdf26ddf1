#include "fake_filter_engine.h"

namespace trelvis::testing {

std::uint32_t FakeFilterEngine::Record(const std::string& call) {
  calls.push_back(call);
  const auto failure = failures.find(call);
  return failure != failures.end() ? failure->second : 0;
}

std::uint32_t FakeFilterEngine::AddSublayer(const SublayerDefinition& sublayer) {
  const auto code = Record("AddSublayer");
  if (code == 0) sublayers.push_back(sublayer);
  return code;
}

std::uint32_t FakeFilterEngine::AddFilter(const FilterDefinition& filter, std::uint64_t& id) {
  const auto code = Record("AddFilter " + std::to_string(++filterAdds_));
  if (code == 0) {
    filters.push_back(filter);
    id = nextFilterId_++;
    liveFilters.emplace(id, filter);
  }
  return code;
}

std::uint32_t FakeFilterEngine::DeleteFilterById(std::uint64_t id) {
  const auto code = Record("DeleteFilterById " + std::to_string(id));
  if (code == 0) liveFilters.erase(id);
  return code;
}

std::uint32_t FakeFilterEngine::DeleteSublayerByKey(const Guid& key) {
  return Record(key == kFakeSublayerKey ? "DeleteSublayerByKey" : "DeleteSublayerByKey (other)");
}

}  // namespace trelvis::testing
