#include "routing/growing_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace trelvis {
namespace {

// A table that has grown by one row before each of the first `growths` reads.
class GrowingTable {
 public:
  explicit GrowingTable(int growths) : growths_(growths) {}

  std::uint32_t Query(unsigned char* data, std::uint32_t& size) {
    ++queries_;
    if (data != nullptr && growths_ > 0) {
      --growths_;
      ++rows_;
    }
    if (data == nullptr || size < rows_) {
      size = rows_;
      return kErrorInsufficientBuffer;
    }
    std::memset(data, 'r', rows_);
    size = rows_;
    return 0;
  }

  std::uint32_t rows_ = 3;
  int queries_ = 0;

 private:
  int growths_;
};

TEST(GrowingTableTest, ReadsAgainWhileTheTableGrows) {
  struct Case {
    int growths;
    std::uint32_t result;
    int queries;
  };
  const auto cases = std::to_array<Case>({
      {0, 0, 2},
      {1, 0, 3},
      {3, 0, 5},
      {kGrowingTableReads, kErrorInsufficientBuffer, 1 + kGrowingTableReads},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    GrowingTable table(cases[i].growths);
    std::vector<unsigned char> buffer;
    const auto query = [&](unsigned char* data, std::uint32_t& size) {
      return table.Query(data, size);
    };
    EXPECT_EQ(ReadGrowingTable(query, buffer), cases[i].result);
    EXPECT_EQ(table.queries_, cases[i].queries);
    if (cases[i].result == 0) {
      EXPECT_EQ(buffer, std::vector<unsigned char>(table.rows_, 'r'));
    }
  }
}

TEST(GrowingTableTest, OtherErrorsEndTheRead) {
  std::vector<unsigned char> buffer;
  int queries = 0;
  const auto noData = [&](unsigned char*, std::uint32_t&) {
    ++queries;
    return std::uint32_t{232};
  };
  EXPECT_EQ(ReadGrowingTable(noData, buffer), 232u);
  EXPECT_EQ(queries, 1);
}

}  // namespace
}  // namespace trelvis
