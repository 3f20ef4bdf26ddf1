// The routing platform every route command goes through: each command is
// journaled before it runs, so that whoever adds or deletes routes through
// it leaves a journal that undoes them.
#pragma once

#include "routing/route_journal.h"
#include "routing/routing_platform.h"

namespace trelvis {

class JournaledRoutingPlatform final : public RoutingPlatform {
 public:
  JournaledRoutingPlatform(RoutingPlatform& inner, RouteJournal& journal)
      : inner_(inner), journal_(journal) {}

  std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& bufferSize,
                             std::vector<Adapter>& adapters) override {
    return inner_.ListAdapters(query, bufferSize, adapters);
  }
  // -1 without running the command when the journal cannot cover it.
  std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments) override;
  std::uint32_t ReadForwardTable(std::vector<ForwardRow>& rows) override {
    return inner_.ReadForwardTable(rows);
  }
  std::uint32_t Ipv6LoopbackInterfaceIndex() override {
    return inner_.Ipv6LoopbackInterfaceIndex();
  }
  Resolution Resolve(const std::string& host) override { return inner_.Resolve(host); }
  void RoutingCleared() override { journal_.Clear(); }

 private:
  RoutingPlatform& inner_;
  RouteJournal& journal_;
};

}  // namespace trelvis
