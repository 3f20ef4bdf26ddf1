#include "routing/child_launch.h"

#include <gtest/gtest.h>

#include <array>

namespace trelvis {
namespace {

constexpr char16_t kSystem32[] = u"C:\\Windows\\system32";

TEST(ChildLaunchTest, BareToolNamesRunFromTheSystemDirectory) {
  struct Case {
    const char16_t* program;
    const char16_t* applicationName;
    const char16_t* commandLine;
  };
  const auto cases = std::to_array<Case>({
      {u"netsh", u"C:\\Windows\\system32\\netsh.exe", u"\"netsh\" interface show"},
      {u"route", u"C:\\Windows\\system32\\route.exe", u"\"route\" interface show"},
      {u"route.exe", u"C:\\Windows\\system32\\route.exe", u"\"route.exe\" interface show"},
      // A path is the caller's choice and runs as given, quoted once.
      {u"D:\\tools\\netsh.exe", u"D:\\tools\\netsh.exe",
       u"\"D:\\tools\\netsh.exe\" interface show"},
      {u"\"D:\\my tools\\route.exe\"", u"D:\\my tools\\route.exe",
       u"\"D:\\my tools\\route.exe\" interface show"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const ChildLaunch launch = MakeChildLaunch(kSystem32, cases[i].program, u"interface show");
    EXPECT_EQ(launch.applicationName, cases[i].applicationName);
    EXPECT_EQ(launch.commandLine, cases[i].commandLine);
  }
}

TEST(ChildLaunchTest, StderrPipeIsPrivateToTheServiceAccount) {
  const StderrPipeSettings pipe =
      MakeStderrPipeSettings("1b4e28ba-2fa1-11d2-883f-0016d3cca427", "S-1-5-18");
  EXPECT_EQ(pipe.name, "\\\\.\\pipe\\RemoteExeAnon.1b4e28ba-2fa1-11d2-883f-0016d3cca427");
  // Protected, so that nothing is inherited beside the one ACE.
  EXPECT_EQ(pipe.security, "D:P(A;;GA;;;S-1-5-18)");
  // PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE
  EXPECT_EQ(pipe.openMode, 0x40080001u);
  // Byte mode, blocking, PIPE_REJECT_REMOTE_CLIENTS
  EXPECT_EQ(pipe.pipeMode, 0x8u);
  // SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS
  EXPECT_EQ(pipe.writeEndFlags, 0x00100000u);
}

}  // namespace
}  // namespace trelvis
