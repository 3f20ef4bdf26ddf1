// The files a run reads, read before anything starts so that a wrong path is
// a usage error rather than a failed run.
#pragma once

#include <optional>
#include <string>

#include "cli_config.h"

namespace quorvan::cli {

// How MergeConfig names the document in its problems.
std::string ConfigSourceName(const std::optional<std::string>& config_file);

// The --config file's text, or "{}" without one. Throws UsageError naming the
// file when it cannot be read.
std::string ReadConfigText(const std::optional<std::string>& config_file);

// Throws UsageError when the document names a rules file (acl_file) that
// cannot be read. Its rules are the library's to check.
void CheckRulesFileReadable(const ConfigDocument& document);

}  // namespace quorvan::cli
