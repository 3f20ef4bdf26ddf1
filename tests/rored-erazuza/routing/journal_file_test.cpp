// The journal file on the disk: replaced whole, read back, set aside.
#include "routing/journal_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace trelvis {
namespace {

namespace fs = std::filesystem;

class JournalFileTest : public ::testing::Test {
 protected:
  JournalFileTest() {
    directory_ =
        fs::temp_directory_path() / ("zeq-journal-file-" + std::to_string(std::random_device{}()));
    fs::create_directory(directory_);
  }
  ~JournalFileTest() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  fs::path directory_;
};

TEST_F(JournalFileTest, ReplacedWholeReadBackAndSetAside) {
  JournalFile file(directory_);
  EXPECT_EQ(file.Read(100), std::nullopt);
  ASSERT_TRUE(file.Replace("first\n"));
  ASSERT_TRUE(file.Replace("second\n"));
  EXPECT_EQ(file.Read(100), "second\n");
  // One byte past the limit shows that there is more.
  EXPECT_EQ(file.Read(3), "seco");
  EXPECT_FALSE(fs::exists(directory_ / "routes.journal.new"));

  const std::string aside = file.SetAside();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(fs::path(aside).parent_path(), directory_);
  std::ifstream moved(fs::path(aside), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "second\n");
  EXPECT_EQ(file.Read(100), std::nullopt);

  ASSERT_TRUE(file.Replace("third\n"));
  file.Remove();
  EXPECT_EQ(file.Read(100), std::nullopt);
}

TEST_F(JournalFileTest, WithoutADirectoryNothingIsWrittenOrRead) {
  JournalFile file(std::nullopt);
  EXPECT_FALSE(file.Replace("entry\n"));
  EXPECT_EQ(file.Read(100), std::nullopt);
  EXPECT_EQ(file.SetAside(), "");
  EXPECT_EQ(file.Location(), "(no state directory)");
}

}  // namespace
}  // namespace trelvis
