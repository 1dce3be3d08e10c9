// Record files: values written one after another in little-endian order with no
// gaps (u8, u16, u32, byte blocks, strings). The whole file is held in memory while
// it is open: reads and writes work on that image at the current position, and
// Flush replaces the file on disk atomically (platform/atomic_file.h) with the
// permissions given at Open. A reader never reads past the image: every Read answers
// false when the bytes are not there, and leaves the position unchanged then.
// Not thread-safe; one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::persist {

class RecordFile {
 public:
  // Strings longer than this are refused when read (a damaged length word must not
  // make the reader allocate gigabytes).
  static constexpr uint32_t kDefaultMaxString = 64 * 1024;

  // No record file of the suite comes near this; a longer one is damaged.
  static constexpr size_t kDefaultMaxFile = 16 * 1024 * 1024;

  // Opens `path` read-write, creating it (empty) when absent with `permissions`.
  // nullptr when the file cannot be read or created, is not a regular file (a pipe,
  // a device, a folder: refused without blocking), or holds more than `max_size`
  // bytes; *error (when given) then holds the errno (EINVAL, EISDIR, EFBIG, ...).
  static std::unique_ptr<RecordFile> Open(const std::string& path, unsigned permissions = 0600,
                                          size_t max_size = kDefaultMaxFile,
                                          int* error = nullptr);
  // An image in memory only (Flush fails); for records kept in a buffer.
  static std::unique_ptr<RecordFile> InMemory(std::vector<uint8_t> bytes = {});

  static bool Exists(const std::string& path);

  const std::string& Path() const { return path_; }
  bool IsEmpty() const { return image_.empty(); }
  size_t Size() const { return image_.size(); }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return image_.size() - pos_; }
  const std::vector<uint8_t>& Bytes() const { return image_; }

  // Empties the image (the file on disk follows at the next Flush).
  void Erase();
  void SeekToBegin() { pos_ = 0; }
  // Drops everything after the current position.
  void TruncateHere() { image_.resize(pos_); }

  bool Read(uint8_t& v);
  bool Read(uint16_t& v);
  bool Read(int16_t& v);
  bool Read(uint32_t& v);
  bool Read(int32_t& v);
  bool ReadBytes(void* out, size_t n);
  // A string stored by WriteString: u32 length, then the characters.
  bool ReadString(std::string& out, uint32_t max_length = kDefaultMaxString);

  void Write(uint8_t v);
  void Write(uint16_t v);
  void Write(int16_t v) { Write(static_cast<uint16_t>(v)); }
  void Write(uint32_t v);
  void Write(int32_t v) { Write(static_cast<uint32_t>(v)); }
  void WriteBytes(const void* data, size_t n);
  void WriteString(std::string_view s);

  // Replaces the file on disk with the image, atomically; false on any failure (the
  // old file is then left as it was).
  bool Flush();

 private:
  RecordFile(std::string path, std::vector<uint8_t> image, unsigned permissions)
      : path_(std::move(path)), image_(std::move(image)), permissions_(permissions) {}

  std::string path_;
  std::vector<uint8_t> image_;
  size_t pos_ = 0;
  unsigned permissions_;
};

}  // namespace vmr::persist
