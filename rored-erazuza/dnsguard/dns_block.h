// Blocks DNS (UDP and TCP to port 53, over IPv4 and IPv6) on every interface
// but the TAP adapter's while routing is configured. The engine session is dynamic, so the block
// also vanishes with the process.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dnsguard/dns_block_filters.h"
#include "dnsguard/filter_engine.h"
#include "netinfo/adapter_list.h"

namespace trelvis {

inline constexpr std::uint32_t kAdapterNotFound = 0xFFFFFFFF;

class DnsBlock {
 public:
  DnsBlock(FilterEngine& engine, AdapterList& adapters) : engine_(engine), adapters_(adapters) {}
  DnsBlock(const DnsBlock&) = delete;
  DnsBlock& operator=(const DnsBlock&) = delete;

  // 0 on success or when already installed (the adapter is then not looked up
  // again); else the failing call's code, or kAdapterNotFound. A failed
  // install leaves nothing behind.
  std::uint32_t Install(std::u16string_view tapName);
  // Removes whatever is installed; never fails.
  void Remove();
  bool IsInstalled() const { return engineOpen_; }

 private:
  std::uint32_t InstallFilters(std::u16string_view tapName, const TapInterfaces& tap);

  FilterEngine& engine_;
  AdapterList& adapters_;
  bool engineOpen_ = false;
  Guid sublayerKey_;
  std::vector<std::uint64_t> filterIds_;  // as the engine handed them out
  // Grows to the size the system asked for after a buffer overflow.
  std::uint32_t adapterListSize_ = 16384;
};

// The process's block, on the system's engine and adapters.
DnsBlock& ProcessDnsBlock();

}  // namespace trelvis
