#include "routing/growing_table.h"

namespace trelvis {

std::uint32_t ReadGrowingTable(const TableQuery& query, std::vector<unsigned char>& buffer) {
  std::uint32_t size = 0;
  std::uint32_t code = query(nullptr, size);
  for (int read = 0; read < kGrowingTableReads && code == kErrorInsufficientBuffer; ++read) {
    buffer.assign(size, 0);
    code = query(buffer.data(), size);
  }
  return code;
}

}  // namespace trelvis
