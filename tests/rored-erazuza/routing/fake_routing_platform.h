// Records each command as "program arguments" (UTF-8) and answers it with a
// scripted result, 0 unless listed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fake_adapter_list.h"
#include "routing/routing_platform.h"

namespace trelvis::testing {

// Tests set the answer fields before a call and read commands and resolvedHosts after it; both
// lists keep call order and grow until a test clears them.
class FakeRoutingPlatform final : public RoutingPlatform {
 public:
  std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& bufferSize,
                             std::vector<Adapter>& list) override {
    return adapters.ListAdapters(query, bufferSize, list);
  }
  std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments) override;
  std::uint32_t ReadForwardTable(std::vector<ForwardRow>& rows) override;
  // Read at each call, so a test can change the index between configuring and resetting.
  std::uint32_t Ipv6LoopbackInterfaceIndex() override { return ipv6LoopbackIndex; }
  Resolution Resolve(const std::string& host) override;

  FakeAdapterList adapters;
  std::vector<ForwardRow> forwardTable;
  std::uint32_t forwardTableError = 0;
  std::uint32_t ipv6LoopbackIndex = 1;
  Resolution resolution;
  // Keys must equal the recorded text, spaces and quotes included; a key that matches no command
  // has no effect.
  std::map<std::string, std::int32_t> commandResults;

  std::vector<std::string> commands;
  std::vector<std::string> resolvedHosts;
};

}  // namespace trelvis::testing
