/*
 * Installs and removes a pair of filters that block DNS everywhere but on one named adapter.
 * Install looks the adapter up by name, then InstallFilters opens the engine, adds a sublayer and
 * puts both filters in it. Each step records its result in a member, and Remove reads those
 * members to undo whatever part was reached. The open flag therefore both marks the block as
 * installed and tells Remove whether there is a session to close.
 */
#include "dnsguard/dns_block.h"

#include <algorithm>
#include <vector>

#include "common/console_output.h"
#include "common/no_destructor.h"
#include "common/text_format.h"
#include "dnsguard/dns_block_filters.h"

namespace trelvis {
namespace {

// The messages print codes as C's %d would: 0x80320009 as -2144206839.
std::int32_t AsSigned(std::uint32_t code) { return static_cast<std::int32_t>(code); }

}  // namespace

std::uint32_t DnsBlock::Install(std::u16string_view tapName) {
  if (engineOpen_) return 0;

  std::vector<Adapter> adapters;
  // The size is passed by reference and kept between calls. Nothing is retried here: if 16384
  // bytes are too few and the system asks for 20000, this call fails with 111 and the next Install
  // starts with 20000.
  if (const auto code = adapters_.ListAdapters(AdapterQuery::kIpv4, adapterListSize_, adapters)) {
    WriteStdout(FormatText(u"could not fetch network device list: %d\n", {AsSigned(code)}));
    Remove();
    return code;
  }
  // The match is exact, case included, and the first adapter with the name wins.
  const auto tap = std::find_if(adapters.begin(), adapters.end(),
                                [&](const Adapter& a) { return a.friendlyName == tapName; });
  if (tap == adapters.end()) {
    WriteStderr(FormatText(u"could not find %s\n", {tapName}));
    Remove();
    return kAdapterNotFound;
  }
  WriteStdout(FormatText(u"found %s at index %d\n", {tapName, AsSigned(tap->ipv4IfIndex)}));

  const auto code = InstallFilters(tapName, tap->ipv4IfIndex);
  // InstallFilters returns at its first failure without cleaning up, so the rollback happens here.
  if (code != 0) Remove();
  return code;
}

std::uint32_t DnsBlock::InstallFilters(std::u16string_view tapName, std::uint32_t tapIfIndex) {
  if (const auto code = engine_.Open()) {
    WriteStderr(FormatText(u"could not connect to to filtering engine: %d\n", {AsSigned(code)}));
    return code;
  }
  // Set before anything is added, because Remove does nothing to the engine while this is false
  // and a later failure must still close the session.
  engineOpen_ = true;
  WriteStdout(u"connected to filtering engine\n");

  // A new key for each install, kept because both filters and Remove refer to the sublayer by it.
  sublayerKey_ = engine_.CreateKey();
  if (const auto code = engine_.AddSublayer(DnsBlockSublayer(sublayerKey_))) {
    WriteStderr(FormatText(u"could not create filtering sublayer: %d\n", {AsSigned(code)}));
    return code;
  }
  WriteStdout(u"created filtering sublayer\n");

  // Ids are kept only once the engine accepted the filter: Remove deletes by them.
  std::uint64_t blockId = 0;
  if (const auto code = engine_.AddFilter(Port53BlockFilter(sublayerKey_), blockId)) {
    WriteStderr(FormatText(u"could not block port 53: %d\n", {AsSigned(code)}));
    return code;
  }
  blockFilterId_ = blockId;
  WriteStdout(FormatText(u"port 53 blocked with filter %d", {blockFilterId_}));

  std::uint64_t permitId = 0;
  if (const auto code = engine_.AddFilter(TapPermitFilter(sublayerKey_, tapIfIndex), permitId)) {
    WriteStderr(FormatText(u"could not whitelist traffic on %s : %d\n", {tapName, AsSigned(code)}));
    return code;
  }
  permitFilterId_ = permitId;
  WriteStdout(
      FormatText(u"whitelisted traffic on %s with filter %d\n", {tapName, permitFilterId_}));
  return 0;
}

// Both filters go before the sublayer, since a sublayer that filters still refer to cannot be
// deleted. Return codes are ignored so that one failed step does not stop the rest, and clearing
// the members makes a second call harmless.
void DnsBlock::Remove() {
  if (engineOpen_) {
    // Deleting an id the engine never handed out is fatal on some engines.
    if (blockFilterId_ != 0) engine_.DeleteFilterById(blockFilterId_);
    if (permitFilterId_ != 0) engine_.DeleteFilterById(permitFilterId_);
    engine_.DeleteSublayerByKey(sublayerKey_);
    engine_.Close();
  }
  blockFilterId_ = 0;
  permitFilterId_ = 0;
  engineOpen_ = false;
}

DnsBlock& ProcessDnsBlock() {
  static NoDestructor<DnsBlock> block(SystemFilterEngine(), SystemAdapterList());
  return *block;
}

}  // namespace trelvis
