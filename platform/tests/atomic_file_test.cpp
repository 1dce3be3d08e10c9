#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

namespace fs = std::filesystem;

class PlatformAtomicFileTest : public ::testing::Test {
 protected:
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  // Every name in the folder: a replaced file leaves no temporary file behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_.path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  testing::TempRoot root_;
};

TEST_F(PlatformAtomicFileTest, ReplacesTheFileWithExactlyTheGivenMode) {
  const fs::path file = root_.path() / "secret";
  std::ofstream(file) << "an older and longer text";
  ::chmod(file.c_str(), 0644);
  // The umask does not take bits away, and a password file loses the old bits.
  const mode_t old_mask = ::umask(077);
  const bool wrote_shared = WriteFileAtomically(root_.path() / "shared", "x", 0664);
  const bool wrote_secret = WriteFileAtomically(file, std::string("pw\0ord", 6), 0600);
  ::umask(old_mask);
  ASSERT_TRUE(wrote_shared);
  ASSERT_TRUE(wrote_secret);
  EXPECT_EQ(ModeOf(root_.path() / "shared"), 0664u);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(Contents(file), std::string("pw\0ord", 6));

  const std::vector<uint8_t> bytes{0, 1, 0xfe, 0xff};
  ASSERT_TRUE(WriteFileAtomically(file, bytes, 0600, Durability::kVolatile));
  EXPECT_EQ(Contents(file), std::string("\0\1\xfe\xff", 4));
  ASSERT_TRUE(WriteFileAtomically(file, std::string_view(), 0600));
  EXPECT_EQ(Contents(file), "");
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"secret", "shared"}));
}

TEST_F(PlatformAtomicFileTest, AFailedReplacementLeavesTheTargetAndNoTemporaryFile) {
  // A folder cannot be replaced by a file: the rename fails after the write.
  const fs::path folder = root_.path() / "folder";
  fs::create_directory(folder);
  std::ofstream(folder / "inside") << "kept";
  EXPECT_FALSE(WriteFileAtomically(folder, "new", 0644));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Contents(folder / "inside"), "kept");
  // No folder to hold the temporary file.
  EXPECT_FALSE(WriteFileAtomically(root_.path() / "missing" / "file", "new", 0644));
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder"}));
}

TEST_F(PlatformAtomicFileTest, ReadWholeFileBoundsWhatItReads) {
  const fs::path file = root_.path() / "file";
  const std::string text(10000, 'a');  // more than one read's worth
  std::ofstream(file, std::ios::binary) << text;
  std::string got = "stale";
  EXPECT_EQ(ReadWholeFile(file, text.size(), &got), 0);
  EXPECT_EQ(got, text);
  EXPECT_EQ(ReadWholeFile(file, text.size() - 1, &got), EFBIG);
  EXPECT_EQ(got, "");
  got = "stale";
  EXPECT_EQ(ReadWholeFile(root_.path() / "none", 100, &got), ENOENT);
  EXPECT_EQ(got, "");
  EXPECT_EQ(ReadWholeFile(root_.path(), 100, &got), EISDIR);
}

}  // namespace
}  // namespace vmr::platform
