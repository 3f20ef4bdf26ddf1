// What the Windows runner asks of the system for one route tool run, decided
// here so that it is the same text on every build and tested on Linux.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelvis {

// The Windows values, spelled out so that portable code can name them.
inline constexpr std::uint32_t kPipeAccessInbound = 0x00000001;
inline constexpr std::uint32_t kFileFlagFirstPipeInstance = 0x00080000;
inline constexpr std::uint32_t kFileFlagOverlapped = 0x40000000;
inline constexpr std::uint32_t kPipeRejectRemoteClients = 0x00000008;
inline constexpr std::uint32_t kSecuritySqosPresent = 0x00100000;
inline constexpr std::uint32_t kSecurityAnonymous = 0x00000000;

struct ChildLaunch {
  // Given to process creation as the program to run, so that nothing is
  // looked up in the service's folder or the current directory.
  std::u16string applicationName;
  std::u16string commandLine;
};

// A bare name runs from the system directory; a path runs as given.
ChildLaunch MakeChildLaunch(std::u16string_view systemDirectory, std::u16string_view program,
                            std::u16string_view arguments);

struct StderrPipeSettings {
  std::string name;
  // A descriptor string whose DACL admits the service's own account alone.
  std::string security;
  std::uint32_t openMode = 0;
  std::uint32_t pipeMode = 0;
  // Our write end gives the pipe's server no identity to impersonate.
  std::uint32_t writeEndFlags = 0;
};

// The name's random part keeps others from creating it first.
StderrPipeSettings MakeStderrPipeSettings(std::string_view guidText, std::string_view ownSid);

}  // namespace trelvis
