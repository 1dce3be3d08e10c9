// A read-only view of the component record that a data object's element copy keeps.
// Every read is bounded by the view's size: a field that would lie outside it reads as
// 0 (numbers) or empty (texts), and a text stops at its slot's end even without a NUL.
// A view without a record (no element) answers the same way for every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bytes.h"

namespace vmr::console::config {

class RecordView {
 public:
  RecordView() = default;
  RecordView(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  bool Valid() const { return data_ != nullptr; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

  uint8_t U8(size_t at) const { return Fits(at, 1) ? platform::LoadU8(data_ + at) : 0; }
  uint16_t U16(size_t at) const { return Fits(at, 2) ? platform::LoadU16(data_ + at) : 0; }
  uint32_t U32(size_t at) const { return Fits(at, 4) ? platform::LoadU32(data_ + at) : 0; }
  // The text of a slot of `width` bytes, up to its first NUL or the slot's end.
  std::string Text(size_t at, size_t width) const {
    if (!Fits(at, 1)) return {};
    const size_t room = size_ - at;
    return platform::LoadText(data_ + at, width < room ? width : room);
  }

 private:
  bool Fits(size_t at, size_t n) const { return data_ && at <= size_ && n <= size_ - at; }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A count taken from a record, accepted only up to `limit`: a record that names more
// members, channels or devices than any adapter holds is shown as unknown.
struct BoundedCount {
  uint32_t value = 0;
  bool known = false;
};
inline BoundedCount Bound(uint32_t value, uint32_t limit) {
  return value <= limit ? BoundedCount{value, true} : BoundedCount{0, false};
}

}  // namespace vmr::console::config
