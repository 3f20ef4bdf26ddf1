/*
 * Joins the separate system calls into the one RoutingPlatform that routing code uses. Its methods
 * keep no state and pass their arguments straight on, so behaviour and error codes are those of
 * the functions called. RunCommandFormatted works with whichever platform it is given, fakes
 * included.
 */
#include "common/no_destructor.h"
#include "routing/command_runner.h"
#include "routing/routing_platform.h"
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

}  // namespace

RoutingPlatform& SystemRoutingPlatform() {
  static NoDestructor<SystemPlatform> platform;
  return *platform;
}

std::int32_t RunCommandFormatted(RoutingPlatform& platform, std::u16string_view program,
                                 std::u16string_view format,
                                 std::initializer_list<FormatArg> args) {
  // The formatted line is a temporary that lives until RunCommand returns, so an implementation
  // must not keep the view.
  return platform.RunCommand(program, FormatArgumentLine(format, args));
}

}  // namespace trelvis
