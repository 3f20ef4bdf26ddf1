/*
 * Fetches the adapter list, retrying when the buffer is too small, and passes the entries to a
 * visitor until it declines more.
 */
#include "routing/enumerate_adapters.h"

#include <vector>

#include "common/console_output.h"
#include "common/system_error_text.h"
#include "common/text_format.h"

namespace trelvis {
namespace {

constexpr std::uint32_t kInitialListBytes = 15000;
constexpr int kListAttempts = 3;

void ReportListFailure(std::uint32_t code) {
  if (code == kErrorNotEnoughMemory) {
    WriteStdout(u"Memory allocation failed for IP_ADAPTER_ADDRESSES struct\n");
    return;
  }
  const auto signedCode = static_cast<std::int32_t>(code);
  WriteStdout(FormatText(u"Call to GetAdaptersAddresses failed with error: %d\n", {signedCode}));
  // Having no addresses is a nonzero code as well, so it takes the failure path and nothing is
  // visited.
  if (code == kErrorNoData) {
    WriteStdout(u"\tNo addresses were found for the requested parameters\n");
  } else {
    WriteStdout(FormatText(u"\tError: %s", {SystemErrorText(signedCode)}));
  }
}

}  // namespace

void EnumerateAdapters(AdapterList& adapters, const std::function<bool(const Adapter&)>& visit) {
  WriteStdout(u"Calling GetAdaptersAddresses function with family = ");
  WriteStdout(u"AF_UNSPEC\n\n");
  std::vector<Adapter> list;
  std::uint32_t bufferSize = kInitialListBytes;
  std::uint32_t code = 0;
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    // Only an overflow is worth another attempt, since adapters can appear between calls; success
    // or another error ends the loop. A third overflow leaves the code nonzero and is reported
    // like other failures.
    code = adapters.ListAdapters(AdapterQuery::kAnyWithGateways, bufferSize, list);
    if (code != kErrorBufferOverflow) break;
  }
  if (code != 0) {
    ReportListFailure(code);
    return;
  }
  for (const auto& adapter : list) {
    if (!visit(adapter)) return;
  }
}

}  // namespace trelvis
