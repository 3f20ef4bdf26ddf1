// Where the POSIX stand-in of a named pipe lives: a Unix socket named after
// the pipe in the runtime directory ($TRELVIS_RUNTIME_DIR, else /run).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

namespace trelvis {

std::string PipeSocketPath(std::string_view pipeName);

// nullopt when the path does not fit a socket address.
std::optional<sockaddr_un> PipeSocketAddress(const std::string& path);

}  // namespace trelvis
