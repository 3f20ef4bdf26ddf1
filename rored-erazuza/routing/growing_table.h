// Reading a system table whose size is asked for first: the table may grow
// between the size query and the read (routes appear while an adapter comes
// up), so the read is repeated with the size the system asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace trelvis {

inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
// A table that outgrows every read this often is not settling.
inline constexpr int kGrowingTableReads = 8;

// query(data or null, size in/out) answers 0, kErrorInsufficientBuffer with
// the size it needs, or another error. Returns the last answer; on 0 the
// buffer holds the table.
using TableQuery = std::function<std::uint32_t(unsigned char* data, std::uint32_t& size)>;
std::uint32_t ReadGrowingTable(const TableQuery& query, std::vector<unsigned char>& buffer);

}  // namespace trelvis
