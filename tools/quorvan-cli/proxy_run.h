// One proxy run of quorvan-cli: the library loaded, the embedded upstream
// started when nothing names one, the run driven until a stop signal.
#pragma once

#include "cli_config.h"
#include "cli_options.h"

namespace quorvan::cli {

// `document` is the checked configuration (MergeConfig). Returns the exit
// code: kExitOk after a clean stop, kExitUsage when the library refuses the
// configuration, kExitFailure when the run fails. Throws std::runtime_error
// when the library cannot be loaded.
int RunProxy(const CliOptions& options, const ConfigDocument& document);

}  // namespace quorvan::cli
