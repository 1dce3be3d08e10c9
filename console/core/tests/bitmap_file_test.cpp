// The bitmap file reader: headers accepted and refused, and whole files read with
// their header checked.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "console/core/files/bitmap_file.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

// Writes v little-endian at offset `at`; s must already be long enough.
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A bitmap file: optional file header, a 40-byte information header, `colors`
// table entries and the rows of the absolute height.
std::string Bitmap(bool file_header, int32_t width, int32_t height, uint16_t bits, uint32_t used,
                   uint32_t header_size = 40) {
  // The optional file header takes 14 bytes, so every information-header field is written relative
  // to `at`.
  const size_t at = file_header ? 14 : 0;
  const uint32_t colors = used ? used : (bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0);
  // Each row is padded to a multiple of 4 bytes: width 10 at 8 bits gives (80+31)/32*4 = 12 bytes,
  // and width 9 at 1 bit gives 4.
  const uint32_t row = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  // The string is zero-filled, so every header field not written below reads as 0.
  std::string s(at + 40 + colors * 4 + row * rows, '\0');
  if (file_header) {
    s[0] = 'B', s[1] = 'M';
    // The bits offset is 14 + 40 + colors*4, which is 1078 for a full 256-entry table.
    Put32(s, 10, static_cast<uint32_t>(at + 40 + colors * 4));
  }
  Put32(s, at, header_size);
  Put32(s, at + 4, static_cast<uint32_t>(width));
  Put32(s, at + 8, static_cast<uint32_t>(height));
  Put16(s, at + 12, 1);
  Put16(s, at + 14, bits);
  // The used-colour count goes at offset 32 of the information header; when it is 0, the table
  // size above falls back to the full one for 1, 4 or 8 bits.
  Put32(s, at + 32, used);
  return s;
}

TEST(BitmapFileTest, HeadersAcceptedAndRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
    uint32_t colors;
    uint32_t image_size;
  };
  // image_size is the row bytes times the rows, for example 12*4 at width 10 and 8 bits; the
  // 24-bit case has no colour table, so its expected colours is 0.
  const Case cases[] = {
      {"with file header", Bitmap(true, 10, 4, 8, 0), true, 256, 12 * 4},
      {"information header only", Bitmap(false, 10, 4, 8, 0), true, 256, 12 * 4},
      {"1 bit, no used count", Bitmap(false, 9, 2, 1, 0), true, 2, 4 * 2},
      {"top-down rows", Bitmap(false, 3, -5, 24, 0), true, 0, 12 * 5},
      {"257 colours", Bitmap(false, 4, 4, 8, 257), false, 0, 0},
      {"108-byte header", Bitmap(false, 4, 4, 8, 0, 108), false, 0, 0},
      {"zero width", Bitmap(false, 0, 4, 8, 0), false, 0, 0},
      {"cut short", Bitmap(false, 10, 4, 8, 0).substr(0, 300), false, 0, 0},
      {"empty", std::string(), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = bitmap::ReadBitmapInfo(c.bytes);
    ASSERT_EQ(info.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(info->colors, c.colors);
      EXPECT_EQ(info->image_size, c.image_size);
      // The pixel data must end inside the bytes given.
      EXPECT_LE(info->bits_offset + info->image_size, c.bytes.size());
    }
  }
  // A negative height marks top-down rows, and the reported height is its absolute value.
  const auto top = bitmap::ReadBitmapInfo(Bitmap(false, 3, -5, 24, 0));
  EXPECT_TRUE(top->top_down);
  EXPECT_EQ(top->height, 5u);
}

TEST(BitmapFileTest, CoreHeaderOnlyFromFiles) {
  // A 12-byte core header, then two 3-byte colour entries, then two 4-byte rows, with no file
  // header.
  std::string core(12 + 2 * 3 + 4 * 2, '\0');
  Put32(core, 0, 12);
  Put16(core, 4, 9);
  Put16(core, 6, 2);
  Put16(core, 8, 1);
  Put16(core, 10, 1);
  const auto info = bitmap::ReadBitmapInfo(core);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->colors, 2u);
  // The bits start right after the 12-byte header and the 6-byte table.
  EXPECT_EQ(info->bits_offset, 18u);
  // With the second argument true, the same core-header bytes are refused.
  EXPECT_FALSE(bitmap::ReadBitmapInfo(core, true).has_value());
}

// A file is read whole, bounded and checked: a good one gives its bytes, a missing,
// damaged or oversized one nothing.
TEST(BitmapFileTest, FilesAreReadWholeAndChecked) {
  vmr::testing::TempRoot root;
  auto write = [&](const char* name, const std::string& bytes) {
    // The temporary ofstream is closed, and therefore flushed, at the end of the full expression,
    // before the path is returned.
    std::ofstream(root.path() / name, std::ios::binary) << bytes;
    return root.path() / name;
  };
  const std::string good = Bitmap(true, 10, 4, 8, 0);
  const auto read = bitmap::ReadBitmapFile(write("good.bmp", good));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes, good);
  EXPECT_EQ(read->info.width, 10u);
  EXPECT_FALSE(bitmap::ReadBitmapFile(write("many.bmp", Bitmap(true, 4, 4, 8, 257))).has_value());
  EXPECT_FALSE(bitmap::ReadBitmapFile(root.path() / "missing.bmp").has_value());
  std::string big = Bitmap(true, 10, 4, 8, 0);
  // Zero padding past kMaxFileSize leaves the header sound, so only the size makes this file fail.
  big.resize(bitmap::kMaxFileSize + 1, '\0');
  EXPECT_FALSE(bitmap::ReadBitmapFile(write("big.bmp", big)).has_value());
}

}  // namespace
}  // namespace vmr::console
