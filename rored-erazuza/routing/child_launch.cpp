#include "routing/child_launch.h"

#include "routing/command_line.h"

namespace trelvis {
namespace {

std::u16string_view Unquoted(std::u16string_view program) {
  if (program.size() >= 2 && program.front() == u'"' && program.back() == u'"') {
    return program.substr(1, program.size() - 2);
  }
  return program;
}

}  // namespace

ChildLaunch MakeChildLaunch(std::u16string_view systemDirectory, std::u16string_view program,
                            std::u16string_view arguments) {
  const std::u16string_view path = Unquoted(program);
  std::u16string applicationName(path);
  if (path.find_first_of(u"\\/") == std::u16string_view::npos) {
    applicationName = std::u16string(systemDirectory) + u'\\' + applicationName;
    if (!applicationName.ends_with(u".exe")) applicationName += u".exe";
  }
  return {applicationName, BuildCommandLine(program, arguments)};
}

StderrPipeSettings MakeStderrPipeSettings(std::string_view guidText, std::string_view ownSid) {
  return {.name = "\\\\.\\pipe\\RemoteExeAnon." + std::string(guidText),
          .security = "D:P(A;;GA;;;" + std::string(ownSid) + ")",
          .openMode = kPipeAccessInbound | kFileFlagOverlapped | kFileFlagFirstPipeInstance,
          .pipeMode = kPipeRejectRemoteClients,
          .writeEndFlags = kSecuritySqosPresent | kSecurityAnonymous};
}

}  // namespace trelvis
