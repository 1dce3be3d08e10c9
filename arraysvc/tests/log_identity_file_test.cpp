// The recorded log identity comes from a file anyone with the root may have changed.
#include <gtest/gtest.h>

#include <fstream>

#include "arraysvc/log_identity_file.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

TEST(LogIdentityFile, ReadsOnlyASoundNumberAndWritesOneBack) {
  vmr::testing::TempRoot root;
  const std::filesystem::path file = root.path() / kLogIdentityFileName;
  EXPECT_EQ(ReadLogIdentity(file), 0u) << "no file";
  // Each text is the whole file: only a bare decimal line that fits in 32 bits reads as itself, so
  // one past the largest, a trailing blank, a sign, hex or a second line read as 0.
  const struct {
    const char* text;
    uint32_t read;
  } cases[] = {
      {"7\n", 7},          {"4294967295\n", 4294967295u}, {"4294967296\n", 0},
      {"", 0},             {"\n", 0},                     {"-3\n", 0},
      {"12 \n", 0},        {"0x10\n", 0},                 {"99999999999999999999\n", 0},
      {"1\n2\n", 0},
  };
  for (const auto& c : cases) {
    // Truncating makes each case replace the previous text rather than follow it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(ReadLogIdentity(file), c.read) << '"' << c.text << '"';
  }
  std::filesystem::remove(file);
  // A folder under the file's name must read as 0 too.
  std::filesystem::create_directory(file);
  EXPECT_EQ(ReadLogIdentity(file), 0u) << "a folder";
  // The folder goes first, so the write makes a plain file to read back.
  std::filesystem::remove(file);
  ASSERT_TRUE(WriteLogIdentity(file, 123456));
  EXPECT_EQ(ReadLogIdentity(file), 123456u);
}

}  // namespace
}  // namespace vmr::arraysvc::test
