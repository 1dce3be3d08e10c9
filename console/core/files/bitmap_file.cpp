/*
 * Parses a bitmap's optional file header and its information or core header from bytes in memory.
 * It checks that the sizes, depth and colour count are in range, and that the colour table and
 * pixel bits lie within the bytes, then returns the derived layout. ReadBitmapFile reads the file
 * whole, within kMaxFileSize, and hands the bytes to ReadBitmapInfo.
 */
#include "console/core/files/bitmap_file.h"

#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/bytes.h"

namespace vmr::console::bitmap {

namespace {
// Pointer to byte off of b; callers check the length before reading through it.
const uint8_t* At(std::string_view b, size_t off) {
  return reinterpret_cast<const uint8_t*>(b.data()) + off;
}
}  // namespace

uint32_t ColorsOfDepth(uint16_t bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

std::optional<BitmapInfo> ReadBitmapInfo(std::string_view b, bool info_header_only) {
  BitmapInfo i;
  size_t at = 0;
  uint32_t bits_offset = 0;
  // The file header is optional. Without the magic, parsing starts at offset 0 with the
  // information header, and no stored bits offset is used.
  if (b.size() >= kFileHeaderSize && platform::LoadU16(At(b, 0)) == kFileMagic) {
    i.has_file_header = true;
    bits_offset = platform::LoadU32(At(b, 10));
    at = kFileHeaderSize;
  }
  if (b.size() < at + 4) return std::nullopt;
  i.header_size = platform::LoadU32(At(b, at));
  int64_t width = 0, height = 0;
  uint32_t used = 0;
  if (i.header_size == kInfoHeaderSize) {
    if (b.size() < at + kInfoHeaderSize) return std::nullopt;
    // Width and height are signed in the 40-byte header. They are widened to 64 bits so that llabs
    // of the most negative height cannot overflow.
    width = static_cast<int32_t>(platform::LoadU32(At(b, at + 4)));
    height = static_cast<int32_t>(platform::LoadU32(At(b, at + 8)));
    i.bits_per_pixel = platform::LoadU16(At(b, at + 14));
    i.image_size = platform::LoadU32(At(b, at + 20));
    used = platform::LoadU32(At(b, at + 32));
  } else if (i.header_size == kCoreHeaderSize && !info_header_only) {
    if (b.size() < at + kCoreHeaderSize) return std::nullopt;
    width = platform::LoadU16(At(b, at + 4));
    height = platform::LoadU16(At(b, at + 6));
    i.bits_per_pixel = platform::LoadU16(At(b, at + 10));
  } else {
    return std::nullopt;
  }
  i.top_down = height < 0;
  height = std::llabs(height);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  if (i.bits_per_pixel == 0 || i.bits_per_pixel > 32) return std::nullopt;
  i.width = static_cast<uint32_t>(width);
  i.height = static_cast<uint32_t>(height);
  // A colours-used field of 0 means the depth's full table. For example, 8 bits give 256, and 24
  // bits give 0, which means no table.
  i.colors = used ? used : ColorsOfDepth(i.bits_per_pixel);
  if (i.colors > kMaxColors) return std::nullopt;
  // Rows are padded to 4 bytes: width 10 at 24 bits needs (240 + 31) / 32 × 4 = 32 bytes a row.
  const uint64_t row = (uint64_t{i.width} * i.bits_per_pixel + 31) / 32 * 4;
  if (i.image_size == 0) i.image_size = static_cast<uint32_t>(row * i.height);
  i.table_offset = at + i.header_size;
  const size_t entry = i.header_size == kCoreHeaderSize ? 3 : 4;
  const size_t table_end = i.table_offset + size_t{i.colors} * entry;
  // A zero bits offset, or no file header, puts the bits right after the colour table. The check
  // below refuses bits that start inside the table or run past the end.
  i.bits_offset = i.has_file_header && bits_offset ? bits_offset : table_end;
  if (table_end > b.size() || i.bits_offset < table_end ||
      i.bits_offset + uint64_t{i.image_size} > b.size())
    return std::nullopt;
  return i;
}

std::optional<BitmapFileBytes> ReadBitmapFile(const std::filesystem::path& path) {
  BitmapFileBytes out;
  if (platform::ReadWholeFile(path, kMaxFileSize, &out.bytes) != 0) return std::nullopt;
  const std::optional<BitmapInfo> info = ReadBitmapInfo(out.bytes);
  if (!info) return std::nullopt;
  out.info = *info;
  return out;
}

}  // namespace vmr::console::bitmap
