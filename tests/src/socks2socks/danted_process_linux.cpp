#include "danted_process_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>

extern char** environ;

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

constexpr std::chrono::seconds kStartTimeout{5};
constexpr std::chrono::seconds kStopTimeout{5};

error_code LastSystemError() { return {errno, boost::system::system_category()}; }

// Free a moment ago; danted binds it right after.
unsigned short FreeLoopbackPort() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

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

bool Accepts(const tcp::endpoint& endpoint) {
  asio::io_context io;
  tcp::socket socket(io);
  error_code error;
  socket.connect(endpoint, error);
  return !error;
}

bool WaitForExit(pid_t pid, std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> DantedProcess::FindExecutable() {
  for (const char* candidate : {"/usr/sbin/danted", "/usr/local/sbin/danted"}) {
    if (access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

boost::system::result<std::unique_ptr<DantedProcess>> DantedProcess::Start(const std::filesystem::path& executable) {
  std::string directory_template = (std::filesystem::temp_directory_path() / "zeq-danted-XXXXXX").string();
  if (mkdtemp(directory_template.data()) == nullptr) return LastSystemError();
  const unsigned short port = FreeLoopbackPort();
  std::unique_ptr<DantedProcess> danted(
      new DantedProcess(directory_template, tcp::endpoint(asio::ip::address_v4::loopback(), port)));

  const std::filesystem::path config = danted->directory_ / "danted.conf";
  std::ofstream(config) << Configuration(port);
  const std::string log = (danted->directory_ / "danted.log").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Without -D danted stays in the foreground, so its pid is the one to stop.
  std::string program = executable.string();
  std::string config_option = "-f";
  std::string config_path = config.string();
  std::vector<char*> arguments{program.data(), config_option.data(), config_path.data(), nullptr};
  const int spawned = posix_spawn(&danted->pid_, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    danted->pid_ = -1;
    return error_code(spawned, boost::system::system_category());
  }

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!Accepts(danted->endpoint_)) {
    if (waitpid(danted->pid_, nullptr, WNOHANG) == danted->pid_) {
      danted->pid_ = -1;
      return make_error_code(boost::system::errc::no_such_process);
    }
    if (std::chrono::steady_clock::now() >= deadline) return make_error_code(boost::system::errc::timed_out);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return danted;
}

DantedProcess::~DantedProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!WaitForExit(pid_, kStopTimeout)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string DantedProcess::Log() const {
  std::ifstream file(directory_ / "danted.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace quorvan::test
