// The command line of a route tool run, and how a Windows program splits its
// own command line into arguments (the POSIX runner applies it so that a
// child sees what it would see on Windows).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvis {

// The program is quoted unless it already begins with a double quote.
std::u16string BuildCommandLine(std::u16string_view program, std::u16string_view arguments);

// Spaces and tabs separate; double quotes group and are removed; 2n
// backslashes before a quote give n backslashes and toggle quoting, 2n+1 give
// n backslashes and a literal quote; other backslashes are literal.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

}  // namespace trelvis
