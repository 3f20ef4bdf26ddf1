#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acl/rules.h"

namespace quorvan::acl {
namespace {

namespace fs = std::filesystem;

class RulesFileTest : public ::testing::Test {
 protected:
  RulesFileTest() : directory_(fs::temp_directory_path() / ("quorvan-acl-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(directory_);
  }
  ~RulesFileTest() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  fs::path Write(const std::string& name, std::string_view text) {
    const fs::path path = directory_ / name;
    // Binary mode keeps the line ends, CRLF or LF, as the test wrote them on Windows too.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string Text(const fs::path& path) { return path.string(); }

  fs::path directory_;
};

TEST_F(RulesFileTest, ReadsTheRulesOfAFile) {
  const auto rules = ReadRulesFile(Write("rules.acl", "# web only\r\nallow * 80,443\r\ndeny *\r\n"));
  ASSERT_TRUE(rules.has_value()) << rules.error();
  EXPECT_TRUE(rules->Allows(DomainAddress{"example.com", 443}));
  EXPECT_FALSE(rules->Allows(DomainAddress{"example.com", 22}));
}

TEST_F(RulesFileTest, ABadRuleNamesTheFileAndTheLine) {
  const fs::path path = Write("bad.acl", "# first\nallow *.example.com 443\n\ndeny 10.0.0.0/40\nallow *\n");
  const auto rules = ReadRulesFile(path);
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error(), "acl file \"" + Text(path) +
                               "\": line 4: \"10.0.0.0/40\" is not a destination: the prefix length of an IPv4 "
                               "network is 0 to 32");
}

TEST_F(RulesFileTest, AFileThatCannotBeReadIsNamed) {
  // The directory itself exists but cannot be read as a file; the reasons differ, so just the
  // start of the text is compared.
  for (const fs::path& path : {directory_ / "missing.acl", directory_}) {
    const auto rules = ReadRulesFile(path);
    ASSERT_FALSE(rules.has_value()) << Text(path);
    EXPECT_TRUE(rules.error().starts_with("acl file \"" + Text(path) + "\": cannot be read: ")) << rules.error();
  }
}

TEST_F(RulesFileTest, AFileLargerThanOneMebibyteIsRefused) {
  // A comment line filling the whole bound is still read.
  const std::size_t bound = std::size_t{1} << 20;
  const std::string filling = "#" + std::string(bound - 2, 'x') + "\n";
  const auto largest = ReadRulesFile(Write("largest.acl", filling));
  EXPECT_TRUE(largest.has_value()) << largest.error();

  std::vector<fs::path> too_large = {Write("large.acl", filling + "\n")};
  if (fs::exists("/dev/zero")) too_large.emplace_back("/dev/zero");
  for (const fs::path& path : too_large) {
    const auto rules = ReadRulesFile(path);
    ASSERT_FALSE(rules.has_value()) << Text(path);
    EXPECT_EQ(rules.error(), "acl file \"" + Text(path) + "\": cannot be read: larger than 1 MiB");
  }
}

}  // namespace
}  // namespace quorvan::acl
