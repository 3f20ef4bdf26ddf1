/*
 * Locates an installed danted and launches it on a free loopback port. Start writes a
 * configuration into a new directory, then hands the command line, port and directory to
 * ServerProcess.
 */
#include "danted_process_linux.h"

#include <fstream>
#include <string>

#include <fmt/format.h>

namespace quorvan::test {
namespace {

// Doubled braces are fmt's escape for literal ones, so the port is the only value filled in.
std::string Configuration(unsigned short port) {
  return fmt::format(R"(logoutput: stderr
internal: 127.0.0.1 port = {}
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass {{
  from: 127.0.0.0/8 to: 0.0.0.0/0
}}
socks pass {{
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect udpassociate udpreply
}}
)",
                     port);
}

}  // namespace

std::optional<std::filesystem::path> DantedProcess::FindExecutable() {
  return FindProgram({"/usr/sbin/danted", "/usr/local/sbin/danted"});
}

boost::system::result<std::unique_ptr<ServerProcess>> DantedProcess::Start(const std::filesystem::path& executable) {
  auto directory = ServerProcess::MakeDirectory("zeq-danted");
  if (!directory) return directory.error();
  // danted binds it right after.
  const unsigned short port = FreeLoopbackPort();
  const std::filesystem::path config = *directory / "danted.conf";
  // The temporary stream is flushed and closed at the end of this statement, before danted is
  // started to read the file.
  std::ofstream(config) << Configuration(port);
  // Without -D danted stays in the foreground, so its pid is the one to stop.
  return ServerProcess::Start({executable.string(), "-f", config.string()}, port, std::move(*directory));
}

}  // namespace quorvan::test
