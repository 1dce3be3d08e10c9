// Little-endian fields in byte-exact records. Records that cross a process, file or
// host boundary are plain byte arrays read and written only through these helpers,
// so their layout never depends on the compiler's padding or the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vmr::platform {

inline uint8_t LoadU8(const uint8_t* p) { return p[0]; }
inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

inline void StoreU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A NUL-terminated text inside a fixed slot of `width` bytes. Reading stops at the
// first NUL or at the slot's end, whichever comes first, so an unterminated slot
// from another process can never be read past.
inline std::string LoadText(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Writes at most width-1 bytes of `text` and a NUL, zero-filling the rest of the slot.
inline void StoreText(uint8_t* p, size_t width, std::string_view text) {
  if (width == 0) return;
  const size_t n = text.size() < width - 1 ? text.size() : width - 1;
  // A plain loop: GCC 12 misjudges the bounds of memset here when it inlines this
  // into a caller whose record it cannot see whole.
  for (size_t i = 0; i < width; ++i) p[i] = i < n ? static_cast<uint8_t>(text[i]) : 0;
}

}  // namespace vmr::platform
