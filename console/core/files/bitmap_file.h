// The header of a device-independent bitmap file (the splash's "vmr.bmp" and the
// pictures the console loads from its data folder), read without a screen so that a
// damaged or hostile file is refused before any pixel is touched.
//
// Layout: an optional 14-byte file header ("BM", u32 size, u32 reserved, u32 offset
// of the bits), then an information header: 40 bytes (u32 size 40, i32 width, i32
// height (negative: rows top-down), u16 planes, u16 bits per pixel, u32 compression,
// u32 image size, two u32 resolutions, u32 colours used, u32 colours important) or a
// 12-byte core header (u32 size 12, u16 width, u16 height, u16 planes, u16 bits),
// then the colour table (4 bytes a colour; 3 after a core header), then the bits.
//
// What a caller may rely on: an accepted header has a width and a height above 0, a
// colour count of at most 256 that the file holds, and an image size computed from
// the absolute height when the file gives none; everything refused answers nullopt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmr::console::bitmap {

inline constexpr size_t kFileHeaderSize = 14;
inline constexpr uint16_t kFileMagic = 0x4D42;  // "BM"
inline constexpr uint32_t kInfoHeaderSize = 40;
inline constexpr uint32_t kCoreHeaderSize = 12;
inline constexpr uint32_t kMaxColors = 256;
// Rows above this count are refused (no picture of the console is near it).
inline constexpr uint32_t kMaxSide = 32768;

struct BitmapInfo {
  bool has_file_header = false;
  uint32_t header_size = 0;
  uint32_t width = 0;
  uint32_t height = 0;  // absolute
  bool top_down = false;
  uint16_t bits_per_pixel = 0;
  uint32_t colors = 0;      // entries of the colour table
  uint32_t image_size = 0;  // bytes of the bits
  size_t table_offset = 0;
  size_t bits_offset = 0;
};

// The colour count of a depth: 2, 16 or 256 for 1, 4 and 8 bits, else 0.
uint32_t ColorsOfDepth(uint16_t bits_per_pixel);

// Reads the headers of a whole file's bytes. `info_header_only` accepts only the
// 40-byte information header (the bitmaps the program carries in its resources).
std::optional<BitmapInfo> ReadBitmapInfo(std::string_view bytes, bool info_header_only = false);

// A bitmap file read whole (at most kMaxFileSize bytes) with its header checked: the
// one way the programs read their ".bmp" pictures. nullopt when the file cannot be
// read, is larger, or its header is refused.
inline constexpr size_t kMaxFileSize = 16u << 20;
struct BitmapFileBytes {
  BitmapInfo info;
  std::string bytes;
};
std::optional<BitmapFileBytes> ReadBitmapFile(const std::filesystem::path& path);

}  // namespace vmr::console::bitmap
