/*
 * Keeps a named shared memory block: a file under the machine's "shm" objects, mapped into this
 * process, with its descriptor kept open. Read and Write go through pread and pwrite on that
 * descriptor rather than the mapping, so a file cut short shows up as a short read instead of
 * touching pages past its end. RestoreIfCut, Rejoin and RestoreName repair the block after its
 * file was cut or replaced, or its name removed. detached_ is true while the mapping does not lie
 * over the file.
 */
#include "platform/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/machine_root.h"
#include "platform/src/machine_folder.h"
#include "platform/src/mapped_file.h"
#include "platform/src/mapping_guard.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform {
namespace {
constexpr const char* kKind = "shm";
}

std::unique_ptr<SharedBlock> SharedBlock::Create(const std::string& name, size_t size,
                                                 bool* existed) {
  detail::CreateOptions options;
  options.grow = true;
  // The descriptor must be kept: every read, write, size check and remap goes through fd_.
  options.keep_descriptor = true;
  detail::Mapping m = detail::CreateMapping(ObjectPath(kKind, name), size, nullptr, options,
                                            existed);
  if (!m) return nullptr;
  return std::unique_ptr<SharedBlock>(new SharedBlock(name, m.data, m.size, m.fd));
}

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::string& name) {
  detail::Mapping m = detail::OpenMapping(ObjectPath(kKind, name), 1, true);
  if (!m) return nullptr;
  return std::unique_ptr<SharedBlock>(new SharedBlock(name, m.data, m.size, m.fd));
}

// Only the name goes; processes holding the block keep their mapping and descriptor.
void SharedBlock::Remove(const std::string& name) { ::unlink(ObjectPath(kKind, name).c_str()); }

SharedBlock::SharedBlock(std::string name, uint8_t* data, size_t size, int fd)
    : name_(std::move(name)), data_(data), size_(size), fd_(fd) {}

SharedBlock::~SharedBlock() {
  detail::Mapping mapping{data_, size_, 0, fd_};
  detail::Unmap(mapping);
}

size_t SharedBlock::FileSize() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<size_t>(st.st_size);
}

bool SharedBlock::NameLeadsHere() const {
  const std::filesystem::path path = ObjectPath(kKind, name_);
  std::string why;
  // The name is checked without following links, so a link at the name never counts as this
  // block's file.
  detail::UniqueFd folder(detail::OpenTrustedFolder(path.parent_path(), &why));
  struct stat named {}, held {};
  if (folder.get() < 0 ||
      ::fstatat(folder.get(), path.filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(fd_, &held) != 0) {
    return false;
  }
  // Same device and inode: the name still leads to the file this process holds.
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

CutRepair SharedBlock::RestoreIfCut() {
  // The file is whole again; Rejoin's result is not looked at, and the answer is kWhole either
  // way.
  if (FileSize() >= size_) {
    Rejoin();
    return CutRepair::kWhole;
  }
  // The view as this process has it: the pages past the file's end that it touched
  // since the cut hold what it wrote since, the others read as zeros.
  const std::vector<uint8_t> view(data_, data_ + size_);
  detached_ = true;  // until the file is mapped over the view again
  // The view is written first so the file is as long as the block again before it is mapped over.
  // For example, a block of 8192 bytes cut to 4096: all 8192 bytes of the view go back through
  // pwrite, then the mapping is renewed.
  if (!Write(0, view.data(), view.size()) || !detail::MapOver(data_, size_, fd_)) {
    return CutRepair::kFailed;
  }
  detached_ = false;
  return CutRepair::kRestored;
}

CutRepair SharedBlock::RestoreName() {
  const int named = detail::RestoreName(fd_, ObjectPath(kKind, name_));
  // A result of 0 means the name was whole, above 0 that it was put back, and below 0 that putting
  // it back failed.
  return named == 0 ? CutRepair::kWhole : named > 0 ? CutRepair::kRestored : CutRepair::kFailed;
}

bool SharedBlock::Rejoin() {
  // Goes on only when the mapping was already detached, or TakeReplaced reports true for it.
  if (!detached_ && !detail::TakeReplaced(data_)) return false;
  detached_ = true;
  if (FileSize() < size_ || !detail::MapOver(data_, size_, fd_)) return false;
  detached_ = false;
  return true;
}

bool SharedBlock::Read(size_t offset, void* buffer, size_t length) const {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // Written so that offset plus length cannot overflow. For example, size_ 100, offset 90, length
  // 20: 20 is more than 10, so no read is made, the buffer is zeroed and the result is false.
  bool whole = offset <= size_ && length <= size_ - offset;
  while (whole && done < length) {
    const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = false;  // the file ends early: someone cut it short
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Whatever was not read is zeroed, so the caller's buffer is always filled.
  std::fill(out + done, out + length, uint8_t{0});
  return whole;
}

bool SharedBlock::Write(size_t offset, const void* data, size_t length) {
  // An out-of-range request writes nothing; a pwrite that fails partway leaves the bytes already
  // written in place.
  if (offset > size_ || length > size_ - offset) return false;
  const auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd_, in + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vmr::platform
