// Records every engine call as a line ("Open", "AddFilter 1", ...; filters
// are counted in the order added) and fails the call whose line is scripted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dnsguard/filter_engine.h"

namespace trelvis::testing {

inline constexpr Guid kFakeSublayerKey{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

class FakeFilterEngine final : public FilterEngine {
 public:
  std::uint32_t Open() override { return Record("Open"); }
  Guid CreateKey() override { return kFakeSublayerKey; }
  std::uint32_t AddSublayer(const SublayerDefinition& sublayer) override;
  std::uint32_t AddFilter(const FilterDefinition& filter, std::uint64_t& id) override;
  std::uint32_t DeleteFilterById(std::uint64_t id) override;
  std::uint32_t DeleteSublayerByKey(const Guid& key) override;
  std::uint32_t Close() override { return Record("Close"); }

  std::map<std::string, std::uint32_t> failures;  // call line -> error code
  std::vector<std::string> calls;
  std::vector<SublayerDefinition> sublayers;              // as added
  std::vector<FilterDefinition> filters;                  // as added
  std::map<std::uint64_t, FilterDefinition> liveFilters;  // by id, until deleted

 private:
  std::uint32_t Record(const std::string& call);
  std::uint64_t nextFilterId_ = 7;
  int filterAdds_ = 0;
};

}  // namespace trelvis::testing
