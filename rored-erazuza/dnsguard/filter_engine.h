// The filtering-platform calls the DNS block makes, as a port: the Windows
// engine on Windows, an in-process stand-in elsewhere, fakes in tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace trelvis {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  bool operator==(const Guid&) const = default;
};

enum class FilterAction : std::uint32_t {
  kBlock = 0x1001,
  kPermit = 0x1002,
};

// Every condition of the DNS block matches for equality.
struct FilterCondition {
  Guid field;
  std::variant<std::uint8_t, std::uint16_t, std::uint32_t> value;

  bool operator==(const FilterCondition&) const = default;
};

struct SublayerDefinition {
  Guid key;
  std::u16string displayName;
  std::uint16_t weight = 0;

  bool operator==(const SublayerDefinition&) const = default;
};

struct FilterDefinition {
  std::u16string displayName;
  Guid layer;
  Guid sublayer;
  std::uint64_t weight = 0;
  std::vector<FilterCondition> conditions;
  FilterAction action = FilterAction::kBlock;

  bool operator==(const FilterDefinition&) const = default;
};

// Each call returns 0 or the engine's error code.
class FilterEngine {
 public:
  virtual ~FilterEngine() = default;
  // Opens a dynamic session: the engine drops what it added when it closes.
  virtual std::uint32_t Open() = 0;
  virtual Guid CreateKey() = 0;
  virtual std::uint32_t AddSublayer(const SublayerDefinition& sublayer) = 0;
  virtual std::uint32_t AddFilter(const FilterDefinition& filter, std::uint64_t& id) = 0;
  virtual std::uint32_t DeleteFilterById(std::uint64_t id) = 0;
  virtual std::uint32_t DeleteSublayerByKey(const Guid& key) = 0;
  virtual std::uint32_t Close() = 0;
};

FilterEngine& SystemFilterEngine();

}  // namespace trelvis
