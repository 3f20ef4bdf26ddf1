#include "dnsguard/dns_block.h"

#include <algorithm>
#include <vector>

#include "common/console_output.h"
#include "common/no_destructor.h"
#include "common/text_format.h"

namespace trelvis {
namespace {

// The messages print codes as C's %d would: 0x80320009 as -2144206839.
std::int32_t AsSigned(std::uint32_t code) { return static_cast<std::int32_t>(code); }

}  // namespace

std::uint32_t DnsBlock::Install(std::u16string_view tapName) {
  if (engineOpen_) return 0;

  std::vector<Adapter> adapters;
  if (const auto code = adapters_.ListAdapters(AdapterQuery::kIpv4, adapterListSize_, adapters)) {
    WriteStdout(FormatText(u"could not fetch network device list: %d\n", {AsSigned(code)}));
    Remove();
    return code;
  }
  const auto tap = std::find_if(adapters.begin(), adapters.end(),
                                [&](const Adapter& a) { return a.friendlyName == tapName; });
  if (tap == adapters.end()) {
    WriteStderr(FormatText(u"could not find %s\n", {tapName}));
    Remove();
    return kAdapterNotFound;
  }
  WriteStdout(FormatText(u"found %s at index %d\n", {tapName, AsSigned(tap->ipv4IfIndex)}));
  if (tap->ipv6IfIndex == 0) {
    WriteStdout(
        FormatText(u"%s has no IPv6 interface: IPv6 DNS is blocked everywhere\n", {tapName}));
  }

  const auto code =
      InstallFilters(tapName, {.ipv4IfIndex = tap->ipv4IfIndex, .ipv6IfIndex = tap->ipv6IfIndex});
  if (code != 0) Remove();
  return code;
}

std::uint32_t DnsBlock::InstallFilters(std::u16string_view tapName, const TapInterfaces& tap) {
  if (const auto code = engine_.Open()) {
    WriteStderr(FormatText(u"could not connect to to filtering engine: %d\n", {AsSigned(code)}));
    return code;
  }
  engineOpen_ = true;
  WriteStdout(u"connected to filtering engine\n");

  sublayerKey_ = engine_.CreateKey();
  if (const auto code = engine_.AddSublayer(DnsBlockSublayer(sublayerKey_))) {
    WriteStderr(FormatText(u"could not create filtering sublayer: %d\n", {AsSigned(code)}));
    return code;
  }
  WriteStdout(u"created filtering sublayer\n");

  // Ids are kept only once the engine accepted the filter: Remove deletes by them.
  for (const auto& filter : DnsBlockFilters(sublayerKey_, tap)) {
    std::uint64_t id = 0;
    if (const auto code = engine_.AddFilter(filter.definition, id)) {
      WriteStderr(filter.namesTap ? FormatText(filter.failureFormat, {tapName, AsSigned(code)})
                                  : FormatText(filter.failureFormat, {AsSigned(code)}));
      return code;
    }
    filterIds_.push_back(id);
    WriteStdout(filter.namesTap ? FormatText(filter.successFormat, {tapName, id})
                                : FormatText(filter.successFormat, {id}));
  }
  return 0;
}

void DnsBlock::Remove() {
  if (engineOpen_) {
    // Deleting an id the engine never handed out is fatal on some engines.
    for (const auto id : filterIds_) engine_.DeleteFilterById(id);
    engine_.DeleteSublayerByKey(sublayerKey_);
    engine_.Close();
  }
  filterIds_.clear();
  engineOpen_ = false;
}

DnsBlock& ProcessDnsBlock() {
  static NoDestructor<DnsBlock> block(SystemFilterEngine(), SystemAdapterList());
  return *block;
}

}  // namespace trelvis
