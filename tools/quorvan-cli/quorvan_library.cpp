#include "quorvan_library.h"

#include "shared_library.h"

namespace quorvan::cli {
namespace {

template <typename Function>
Function Resolve(void* library, const char* name) {
  return reinterpret_cast<Function>(FindExport(library, name));
}

}  // namespace

std::unique_ptr<QuorvanLibrary> QuorvanLibrary::Load() {
  void* library = OpenSharedLibrary(QuorvanLibraryLocation());
  try {
    QuorvanExports exports;
    exports.run = Resolve<decltype(exports.run)>(library, "quorvan_run");
    exports.stop = Resolve<decltype(exports.stop)>(library, "quorvan_stop");
    exports.set_log_callback = Resolve<decltype(exports.set_log_callback)>(library, "quorvan_set_log_callback");
    exports.run_config = Resolve<decltype(exports.run_config)>(library, "quorvan_run_config");
    return std::unique_ptr<QuorvanLibrary>(new QuorvanLibrary(library, exports));
  } catch (...) {
    CloseSharedLibrary(library);
    throw;
  }
}

QuorvanLibrary::~QuorvanLibrary() { CloseSharedLibrary(handle_); }

}  // namespace quorvan::cli
