// The port part of an ACL rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

namespace quorvan::acl {

// Ports and inclusive port ranges separated by commas, without spaces:
// "80", "80,443", "8000-8080", "22,80,8000-8080". Ports are 0 to 65535.
class PortList {
 public:
  static boost::system::result<PortList, std::string> Parse(std::string_view text);

  bool Contains(std::uint16_t port) const;

 private:
  struct Range {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
  };
  std::vector<Range> ranges_;
};

}  // namespace quorvan::acl
