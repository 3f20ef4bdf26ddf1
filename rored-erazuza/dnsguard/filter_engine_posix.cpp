// An in-process stand-in for the filtering platform: it keeps the sublayers
// and filters of its one dynamic session and forgets them when closed.
#include <algorithm>
#include <map>
#include <random>

#include "common/no_destructor.h"
#include "dnsguard/dns_block_filters.h"
#include "dnsguard/filter_engine.h"

namespace trelvis {
namespace {

// The platform's own codes, so that the callers' messages read the same.
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kConditionNotFound = 0x80320002;
constexpr std::uint32_t kFilterNotFound = 0x80320003;
constexpr std::uint32_t kLayerNotFound = 0x80320004;
constexpr std::uint32_t kInUse = 0x8032000A;
constexpr std::uint32_t kSublayerNotFound = 0x80320007;
constexpr std::uint32_t kAlreadyExists = 0x80320009;

// Only the connect layers and their fields that the DNS block uses are known.
bool IsConnectLayer(const Guid& layer) {
  return layer == kLayerAleAuthConnectV4 || layer == kLayerAleAuthConnectV6;
}

bool IsConnectCondition(const FilterCondition& condition) {
  return condition.field == kConditionIpProtocol || condition.field == kConditionIpRemotePort ||
         condition.field == kConditionInterfaceIndex;
}

class StandInFilterEngine final : public FilterEngine {
 public:
  std::uint32_t Open() override {
    // One session at a time: a second Open without a Close is refused and leaves the first one
    // running.
    if (open_) return kErrorInvalidHandle;
    open_ = true;
    return 0;
  }

  Guid CreateKey() override {
    // Drawn as unsigned because the standard distribution does not support 8-bit types.
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::array<std::uint8_t, 16> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random_));
    Guid key;
    // The first eight bytes are packed high byte first, so 12 34 56 78 (hex) gives data1
    // 0x12345678. The shifts work on int, and the cast brings a value with the top bit set back to
    // the same 32 unsigned bits.
    key.data1 =
        static_cast<std::uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
    key.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    key.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    std::copy(bytes.begin() + 8, bytes.end(), key.data4.begin());
    return key;
  }

  std::uint32_t AddSublayer(const SublayerDefinition& sublayer) override {
    if (!open_) return kErrorInvalidHandle;
    if (FindSublayer(sublayer.key) != sublayers_.end()) return kAlreadyExists;
    sublayers_.push_back(sublayer);
    return 0;
  }

  std::uint32_t AddFilter(const FilterDefinition& filter, std::uint64_t& id) override {
    if (!open_) return kErrorInvalidHandle;
    if (FindSublayer(filter.sublayer) == sublayers_.end()) return kSublayerNotFound;
    if (!IsConnectLayer(filter.layer)) return kLayerNotFound;
    if (!std::all_of(filter.conditions.begin(), filter.conditions.end(), IsConnectCondition)) {
      return kConditionNotFound;
    }
    id = nextFilterId_++;
    filters_.emplace(id, filter);
    return 0;
  }

  std::uint32_t DeleteFilterById(std::uint64_t id) override {
    if (!open_) return kErrorInvalidHandle;
    // Ids are unique map keys, so erase removes one entry or none.
    return filters_.erase(id) == 1 ? 0 : kFilterNotFound;
  }

  std::uint32_t DeleteSublayerByKey(const Guid& key) override {
    if (!open_) return kErrorInvalidHandle;
    const auto sublayer = FindSublayer(key);
    if (sublayer == sublayers_.end()) return kSublayerNotFound;
    // Refuses to delete a sublayer while a filter still points to it, so no stored filter is left
    // with a missing sublayer.
    const bool inUse = std::any_of(filters_.begin(), filters_.end(),
                                   [&](const auto& entry) { return entry.second.sublayer == key; });
    if (inUse) return kInUse;
    sublayers_.erase(sublayer);
    return 0;
  }

  std::uint32_t Close() override {
    if (!open_) return kErrorInvalidHandle;
    // Closing drops the contents, as a dynamic session does, but the id counter runs on, so ids
    // from an earlier session are not handed out again.
    open_ = false;
    sublayers_.clear();
    filters_.clear();
    return 0;
  }

 private:
  std::vector<SublayerDefinition>::iterator FindSublayer(const Guid& key) {
    return std::find_if(sublayers_.begin(), sublayers_.end(),
                        [&](const SublayerDefinition& s) { return s.key == key; });
  }

  bool open_ = false;
  std::vector<SublayerDefinition> sublayers_;
  std::map<std::uint64_t, FilterDefinition> filters_;
  // Starts at 1 because DnsBlock uses id 0 to mean that no filter was added.
  std::uint64_t nextFilterId_ = 1;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace

FilterEngine& SystemFilterEngine() {
  static NoDestructor<StandInFilterEngine> engine;
  return *engine;
}

}  // namespace trelvis
