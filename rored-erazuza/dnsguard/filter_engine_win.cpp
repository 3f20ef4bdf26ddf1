// The Windows Filtering Platform, through the calls the DNS block needs.
// winsock2.h first: windows.h must not bring in the older winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <fwpmu.h>

#include <rpc.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/no_destructor.h"
#include "dnsguard/filter_engine.h"

namespace trelvis {
namespace {

// Not in the mingw-w64 headers.
constexpr UINT32 kSessionFlagDynamic = 0x00000001;

// Copies field by field; the last eight bytes have the same layout in both types, so they are
// copied as a block.
GUID ToGUID(const Guid& key) {
  GUID guid{};
  guid.Data1 = key.data1;
  guid.Data2 = key.data2;
  guid.Data3 = key.data3;
  std::memcpy(guid.Data4, key.data4.data(), sizeof guid.Data4);
  return guid;
}

Guid FromGUID(const GUID& guid) {
  Guid key;
  key.data1 = guid.Data1;
  key.data2 = guid.Data2;
  key.data3 = guid.Data3;
  std::memcpy(key.data4.data(), guid.Data4, sizeof guid.Data4);
  return key;
}

// The display-data fields are non-const pointers; the engine only reads them.
wchar_t* MutableName(std::u16string& name) { return reinterpret_cast<wchar_t*>(name.data()); }

// The type tag tells the engine which union member to read, so the two must be set together. The
// tag follows the type held by the variant, not the size of the number: a port of 53 held as 16
// bits goes out as FWP_UINT16.
FWPM_FILTER_CONDITION0 ToCondition(const FilterCondition& condition) {
  FWPM_FILTER_CONDITION0 out{};
  out.fieldKey = ToGUID(condition.field);
  out.matchType = FWP_MATCH_EQUAL;
  if (const auto* u8 = std::get_if<std::uint8_t>(&condition.value)) {
    out.conditionValue.type = FWP_UINT8;
    out.conditionValue.uint8 = *u8;
  } else if (const auto* u16 = std::get_if<std::uint16_t>(&condition.value)) {
    out.conditionValue.type = FWP_UINT16;
    out.conditionValue.uint16 = *u16;
  } else {
    out.conditionValue.type = FWP_UINT32;
    out.conditionValue.uint32 = std::get<std::uint32_t>(condition.value);
  }
  return out;
}

// Holds the one engine handle that the add and delete calls work on, so Open has to succeed before
// them and Close ends their use. Error codes from the platform are passed on unchanged.
class WindowsFilterEngine final : public FilterEngine {
 public:
  std::uint32_t Open() override {
    FWPM_SESSION0 session{};
    // The dynamic flag ties the added objects to this session, so they also disappear if the
    // process ends without calling Close.
    session.flags = kSessionFlagDynamic;
    return FwpmEngineOpen0(nullptr, RPC_C_AUTHN_DEFAULT, nullptr, &session, &engine_);
  }

  Guid CreateKey() override {
    UUID uuid{};
    UuidCreate(&uuid);
    return FromGUID(uuid);
  }

  std::uint32_t AddSublayer(const SublayerDefinition& definition) override {
    // A local copy gives the API the non-const pointer it wants without touching the caller's
    // definition. It must live until the add call returns.
    std::u16string name = definition.displayName;
    FWPM_SUBLAYER0 sublayer{};
    sublayer.subLayerKey = ToGUID(definition.key);
    sublayer.displayData.name = MutableName(name);
    sublayer.weight = definition.weight;
    return FwpmSubLayerAdd0(engine_, &sublayer, nullptr);
  }

  std::uint32_t AddFilter(const FilterDefinition& definition, std::uint64_t& id) override {
    std::u16string name = definition.displayName;
    std::vector<FWPM_FILTER_CONDITION0> conditions;
    // The vector is filled completely before its data pointer is taken below, since growing it
    // could move the elements.
    for (const auto& condition : definition.conditions)
      conditions.push_back(ToCondition(condition));
    // The 64-bit member of the weight value is a pointer, not a number, so the weight needs a
    // variable that lives through the add call.
    UINT64 weight = definition.weight;
    FWPM_FILTER0 filter{};
    filter.displayData.name = MutableName(name);
    filter.layerKey = ToGUID(definition.layer);
    filter.subLayerKey = ToGUID(definition.sublayer);
    filter.weight.type = FWP_UINT64;
    filter.weight.uint64 = &weight;
    filter.numFilterConditions = static_cast<UINT32>(conditions.size());
    filter.filterCondition = conditions.data();
    // The cast works because the FilterAction values equal the platform's own block and permit
    // codes, 0x1001 and 0x1002.
    filter.action.type = static_cast<FWP_ACTION_TYPE>(definition.action);
    UINT64 filterId = 0;
    const DWORD code = FwpmFilterAdd0(engine_, &filter, nullptr, &filterId);
    // Written only on success, so a failed add leaves the caller's id alone.
    if (code == 0) id = filterId;
    return code;
  }

  std::uint32_t DeleteFilterById(std::uint64_t id) override {
    return FwpmFilterDeleteById0(engine_, id);
  }

  std::uint32_t DeleteSublayerByKey(const Guid& key) override {
    const GUID guid = ToGUID(key);
    return FwpmSubLayerDeleteByKey0(engine_, &guid);
  }

  std::uint32_t Close() override {
    const DWORD code = FwpmEngineClose0(engine_);
    // The handle is cleared whatever the close returned, so it is not used again.
    engine_ = nullptr;
    return code;
  }

 private:
  HANDLE engine_ = nullptr;
};

}  // namespace

FilterEngine& SystemFilterEngine() {
  static NoDestructor<WindowsFilterEngine> engine;
  return *engine;
}

}  // namespace trelvis
