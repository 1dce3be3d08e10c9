/*
 * Opens a record file by reading all of it into a byte vector, creating it empty when it is
 * absent. After that it serves typed reads and writes at one cursor into that vector. Only Flush
 * touches the disk again, and it replaces the whole file. Every read checks the bytes left before
 * it moves the cursor.
 */
#include "platform/persist/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/bytes.h"

namespace vmr::persist {

std::unique_ptr<RecordFile> RecordFile::Open(const std::string& path, unsigned permissions,
                                             size_t max_size, int* error) {
  int failure = 0;
  std::string bytes;
  int read = platform::ReadWholeFile(path, max_size, &bytes);
  if (read == ENOENT) {
    // Created empty, as the class library's default mode does; never through a link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    permissions);
    if (fd >= 0) {
      ::close(fd);
      // A newly made file reads as an empty image with the cursor at 0.
      read = 0;
    } else {
      // EEXIST means another creator got there between the two calls, so the file it made is read
      // instead, and any other errno becomes the failure.
      read = errno == EEXIST ? platform::ReadWholeFile(path, max_size, &bytes) : errno;
    }
  }
  failure = read;
  if (error) *error = failure;
  if (failure != 0) return nullptr;
  std::vector<uint8_t> image(bytes.begin(), bytes.end());
  return std::unique_ptr<RecordFile>(new RecordFile(path, std::move(image), permissions));
}

std::unique_ptr<RecordFile> RecordFile::InMemory(std::vector<uint8_t> bytes) {
  // An empty path makes Flush fail, so this image never reaches disk.
  return std::unique_ptr<RecordFile>(new RecordFile(std::string(), std::move(bytes), 0600));
}

bool RecordFile::Exists(const std::string& path) {
  struct stat st;
  // stat follows a link, so a link to a missing file answers false, while a folder or a device
  // answers true.
  return ::stat(path.c_str(), &st) == 0;
}

void RecordFile::Erase() {
  image_.clear();
  pos_ = 0;
}

bool RecordFile::ReadBytes(void* out, size_t n) {
  if (n > Remaining()) return false;
  // memcpy is skipped for zero bytes because an empty image's data() may be null.
  if (n > 0) std::memcpy(out, image_.data() + pos_, n);
  pos_ += n;
  return true;
}

bool RecordFile::Read(uint8_t& v) { return ReadBytes(&v, 1); }

bool RecordFile::Read(uint16_t& v) {
  uint8_t b[2];
  if (!ReadBytes(b, 2)) return false;
  v = platform::LoadU16(b);
  return true;
}

bool RecordFile::Read(int16_t& v) {
  uint16_t u;
  if (!Read(u)) return false;
  // The same two bytes reinterpreted, so a stored 0xFFFF reads as -1 and Write(int16_t)
  // round-trips.
  v = static_cast<int16_t>(u);
  return true;
}

bool RecordFile::Read(uint32_t& v) {
  uint8_t b[4];
  if (!ReadBytes(b, 4)) return false;
  v = platform::LoadU32(b);
  return true;
}

bool RecordFile::Read(int32_t& v) {
  uint32_t u;
  if (!Read(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool RecordFile::ReadString(std::string& out, uint32_t max_length) {
  size_t start = pos_;
  uint32_t len;
  if (!Read(len)) return false;
  if (len > max_length || len > Remaining()) {
    // The length word was already consumed, so the cursor goes back to where it started, as every
    // failed read leaves it.
    pos_ = start;
    return false;
  }
  out.assign(reinterpret_cast<const char*>(image_.data() + pos_), len);
  pos_ += len;
  return true;
}

void RecordFile::WriteBytes(const void* data, size_t n) {
  // Writes overwrite in place and grow the image only past its end: with 10 bytes and the cursor
  // at 4, a u32 replaces bytes 4 to 7 and the size stays 10.
  if (pos_ + n > image_.size()) image_.resize(pos_ + n);
  if (n > 0) std::memcpy(image_.data() + pos_, data, n);
  pos_ += n;
}

void RecordFile::Write(uint8_t v) { WriteBytes(&v, 1); }

void RecordFile::Write(uint16_t v) {
  uint8_t b[2];
  platform::StoreU16(b, v);
  WriteBytes(b, 2);
}

void RecordFile::Write(uint32_t v) {
  uint8_t b[4];
  platform::StoreU32(b, v);
  WriteBytes(b, 4);
}

void RecordFile::WriteString(std::string_view s) {
  // The u32 length goes first, which is the layout ReadString expects.
  Write(static_cast<uint32_t>(s.size()));
  WriteBytes(s.data(), s.size());
}

bool RecordFile::Flush() {
  // Neither the image nor the cursor changes, so Flush may be called again after more writes.
  if (path_.empty()) return false;
  return platform::WriteFileAtomically(path_, image_, permissions_);
}

}  // namespace vmr::persist
