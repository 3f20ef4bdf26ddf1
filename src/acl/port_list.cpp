#include "acl/port_list.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/outside_text.h"
#include "base/target_address.h"

namespace quorvan::acl {

boost::system::result<PortList, std::string> PortList::Parse(std::string_view text) {
  const auto refuse = [text](std::string_view reason) {
    return fmt::format("\"{}\" is not a port list: {}", OutsideText{text}, reason);
  };
  PortList list;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = text.substr(start, comma - start);
    if (item.empty()) return refuse("an item between commas is empty");
    const std::size_t dash = item.find('-');
    const auto first = ParsePort(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : ParsePort(item.substr(dash + 1));
    if (!first || !last)
      return refuse(fmt::format("\"{}\" is not a port (0 to 65535) or a range like 8000-8080", OutsideText{item}));
    if (*last < *first) return refuse(fmt::format("the range \"{}\" ends before it starts", OutsideText{item}));
    list.ranges_.push_back({*first, *last});
    start = comma + 1;
  }
  return list;
}

bool PortList::Contains(std::uint16_t port) const {
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [port](const Range& range) { return range.first <= port && port <= range.last; });
}

}  // namespace quorvan::acl
