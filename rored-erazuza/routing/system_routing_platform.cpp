#include "common/no_destructor.h"
#include "routing/command_runner.h"
#include "routing/journal_file.h"
#include "routing/journal_recovery.h"
#include "routing/journaled_routing_platform.h"
#include "routing/route_journal.h"
#include "routing/routing_platform.h"
#include "routing/state_directory.h"
#include "routing/system_routing_calls.h"

namespace trelvis {
namespace {

class SystemPlatform final : public RoutingPlatform {
 public:
  std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& bufferSize,
                             std::vector<Adapter>& adapters) override {
    return SystemAdapterList().ListAdapters(query, bufferSize, adapters);
  }
  std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments) override {
    // The qualifier is needed: a plain RunCommand would find this member and call itself without
    // end.
    return trelvis::RunCommand(program, arguments);
  }
  std::uint32_t ReadForwardTable(std::vector<ForwardRow>& rows) override {
    return ReadSystemForwardTable(rows);
  }
  std::uint32_t Ipv6LoopbackInterfaceIndex() override { return SystemIpv6LoopbackInterfaceIndex(); }
  Resolution Resolve(const std::string& host) override { return ResolveWithSystem(host); }
};

// The system's calls, with every route command journaled in the state directory.
struct JournaledSystem {
  SystemPlatform system;
  JournalFile file{OwnStateDirectory()};
  RouteJournal journal{file};
  JournaledRoutingPlatform platform{system, journal};
};

JournaledSystem& ProcessRouting() {
  static NoDestructor<JournaledSystem> routing;
  return *routing;
}

}  // namespace

RoutingPlatform& SystemRoutingPlatform() { return ProcessRouting().platform; }

void UndoSystemJournalLeftBehind() {
  JournaledSystem& routing = ProcessRouting();
  // A second instance does not hold the directory and so reads no journal.
  // The deletes go around the journal, which is removed once they have run.
  UndoJournalLeftBehind(routing.system, routing.file);
}

std::int32_t RunCommandFormatted(RoutingPlatform& platform, std::u16string_view program,
                                 std::u16string_view format,
                                 std::initializer_list<FormatArg> args) {
  // The formatted line is a temporary that lives until RunCommand returns, so an implementation
  // must not keep the view.
  return platform.RunCommand(program, FormatArgumentLine(format, args));
}

}  // namespace trelvis
