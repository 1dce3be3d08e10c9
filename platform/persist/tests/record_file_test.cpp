/*
 * Tests RecordFile, a byte record store kept on disk or in memory. The tests cover creation with a
 * given file mode, the little-endian layout of fixed-width values and length-prefixed strings, and
 * a round trip through disk where Flush leaves no extra file behind. They also check that short
 * reads and damaged string lengths fail without moving the position, and that Erase empties the
 * file once it is flushed.
 */
#include "platform/persist/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vmr::persist {
namespace {

class PersistRecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array; each test
    // gets its own folder, which TearDown removes.
    char tmpl[] = "/tmp/vmr-persist-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    path_ = dir_ + "/list.dat";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(PersistRecordFileTest, OpenCreatesAnEmptyFileWithTheGivenMode) {
  EXPECT_FALSE(RecordFile::Exists(path_));
  auto f = RecordFile::Open(path_, 0600);
  ASSERT_TRUE(f);
  EXPECT_TRUE(RecordFile::Exists(path_));
  EXPECT_TRUE(f->IsEmpty());
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PersistRecordFileTest, ValuesAreLittleEndianWithoutGaps) {
  auto f = RecordFile::InMemory();
  f->Write(uint16_t{4});
  f->Write(uint16_t{1});
  f->Write(int32_t{-1});
  f->Write(uint8_t{0xab});
  f->WriteString("ab");
  // uint16 4 gives 4,0 and int32 -1 gives four 0xff bytes; "ab" is a 32-bit length 2 (2,0,0,0)
  // followed by its bytes, with no terminator.
  std::vector<uint8_t> expected = {4, 0, 1, 0, 0xff, 0xff, 0xff, 0xff, 0xab, 2, 0, 0, 0, 'a', 'b'};
  EXPECT_EQ(f->Bytes(), expected);
}

TEST_F(PersistRecordFileTest, RoundTripThroughDiskAndAtomicReplace) {
  {
    auto f = RecordFile::Open(path_);
    ASSERT_TRUE(f);
    f->Write(uint32_t{0xdeadbeef});
    f->WriteString("server-1");
    uint8_t block[3] = {1, 2, 3};
    f->WriteBytes(block, 3);
    ASSERT_TRUE(f->Flush());
  }
  // Reopening after the first object has gone shows that Flush put the data on disk.
  auto f = RecordFile::Open(path_);
  ASSERT_TRUE(f);
  uint32_t v;
  std::string s;
  uint8_t block[3];
  ASSERT_TRUE(f->Read(v));
  ASSERT_TRUE(f->ReadString(s));
  ASSERT_TRUE(f->ReadBytes(block, 3));
  EXPECT_EQ(v, 0xdeadbeefu);
  EXPECT_EQ(s, "server-1");
  EXPECT_EQ(block[2], 3);
  EXPECT_EQ(f->Remaining(), 0u);
  // No temporary file is left beside it.
  int files = 0;
  // Only list.dat may remain, so any temporary file left by Flush would raise the count to 2.
  for (auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(PersistRecordFileTest, ShortReadsFailAndKeepThePosition) {
  auto f = RecordFile::InMemory({1, 2, 3});
  uint32_t v;
  // Three bytes cannot fill four; because the position stays at 0, the next read takes bytes 1 and
  // 2 as 0x0201.
  EXPECT_FALSE(f->Read(v));
  EXPECT_EQ(f->Position(), 0u);
  uint16_t w;
  EXPECT_TRUE(f->Read(w));
  EXPECT_EQ(w, 0x0201);
}

TEST_F(PersistRecordFileTest, DamagedStringLengthIsRefused) {
  // Length word says 4 GiB - 1: refused without allocating, position kept.
  auto f = RecordFile::InMemory({0xff, 0xff, 0xff, 0xff, 'x'});
  std::string s;
  EXPECT_FALSE(f->ReadString(s));
  EXPECT_EQ(f->Position(), 0u);
  // The length says 5 but only 1 byte follows.
  auto g = RecordFile::InMemory({5, 0, 0, 0, 'x'});
  EXPECT_FALSE(g->ReadString(s));
  auto h = RecordFile::InMemory({3, 0, 0, 0, 'a', 'b', 'c'});
  // The second argument caps the length: 3 exceeds 2 and is refused, the position is kept, and the
  // retry with a cap of 3 succeeds.
  EXPECT_FALSE(h->ReadString(s, 2));
  EXPECT_TRUE(h->ReadString(s, 3));
}

TEST_F(PersistRecordFileTest, EraseEmptiesTheFileAtFlush) {
  {
    auto f = RecordFile::Open(path_);
    f->Write(uint32_t{7});
    ASSERT_TRUE(f->Flush());
  }
  auto f = RecordFile::Open(path_);
  EXPECT_FALSE(f->IsEmpty());
  f->Erase();
  EXPECT_TRUE(f->IsEmpty());
  ASSERT_TRUE(f->Flush());
  // Erase empties only the object; the file on disk shrinks to zero at Flush.
  EXPECT_EQ(std::filesystem::file_size(path_), 0u);
}

TEST_F(PersistRecordFileTest, OpenFailsWhereTheFileCannotBeCreated) {
  // Open does not create missing parent folders.
  EXPECT_FALSE(RecordFile::Open(dir_ + "/missing/folder/x.dat"));
  EXPECT_FALSE(RecordFile::InMemory()->Flush());
}

}  // namespace
}  // namespace vmr::persist
