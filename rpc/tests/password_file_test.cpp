#include "rpc/server/password_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "rpc/wire/password_scrambler.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

class RpcPasswordFile : public ::testing::Test {
 protected:
  std::filesystem::path Path() { return PasswordFilePath(root_.path().string() + "/"); }
  void WriteRaw(const std::string& content) {
    std::ofstream(Path(), std::ios::binary) << content;
  }
  std::string ReadRaw() {
    std::ifstream in(Path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  vmr::testing::TempRoot root_;
};

TEST_F(RpcPasswordFile, NameIsAppendedToTheServiceDirectory) {
  EXPECT_EQ(PasswordFilePath("/srv/vmr/").string(), "/srv/vmr/vxmgr.scn");
  // A directory answered without its separator still holds the file.
  EXPECT_EQ(PasswordFilePath("/srv/vmr").string(), "/srv/vmr/vxmgr.scn");
  EXPECT_EQ(InServiceDirectory("/srv/vmr", "vxmgr.pls").string(), "/srv/vmr/vxmgr.pls");
}

TEST_F(RpcPasswordFile, WrittenPasswordReadsBackAndIsStoredScrambled) {
  ASSERT_TRUE(WritePasswordFile(Path(), "Open Sesame9"));
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
  EXPECT_EQ(plain, "Open Sesame9");

  const std::string raw = ReadRaw();
  ASSERT_EQ(raw.back(), '\n');
  const size_t comma = raw.find(',');
  ASSERT_NE(comma, std::string::npos);
  const unsigned long seed = std::stoul(raw.substr(0, comma));
  EXPECT_LE(seed, 32767u);
  std::string stored = raw.substr(comma + 1, raw.size() - comma - 2);
  ASSERT_TRUE(ScramblePassword(stored, static_cast<uint16_t>(seed), ScrambleDirection::kUnscramble));
  EXPECT_EQ(stored, "Open Sesame9");
}

TEST_F(RpcPasswordFile, OnlyTheOwnerMayReadIt) {
  ASSERT_TRUE(WritePasswordFile(Path(), "x"));
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RpcPasswordFile, ReadsFilesWrittenWithCarriageReturns) {
  std::string scrambled = "abc";
  ScramblePassword(scrambled, 1234, ScrambleDirection::kScramble);
  WriteRaw("1234," + scrambled + "\r\n");
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
  EXPECT_EQ(plain, "abc");
}

TEST_F(RpcPasswordFile, LineWithoutCommaGivesTheNumberAndNoPassword) {
  WriteRaw("4711");
  StoredPassword stored;
  ASSERT_TRUE(ReadPasswordFile(Path(), &stored));
  EXPECT_EQ(stored.seed, 4711);
  EXPECT_EQ(stored.scrambled, "");
}

TEST_F(RpcPasswordFile, MissingFileIsReported) {
  StoredPassword stored;
  EXPECT_FALSE(ReadPasswordFile(Path(), &stored));
}

TEST_F(RpcPasswordFile, OverlongPasswordIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(WritePasswordFile(Path(), "old"));
  EXPECT_TRUE(WritePasswordFile(Path(), std::string(31, 'k')));
  EXPECT_FALSE(WritePasswordFile(Path(), std::string(32, 'k')));
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
  EXPECT_EQ(plain, std::string(31, 'k'));
}

}  // namespace
}  // namespace vmr::rpc
