#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/src/unique_fd.h"

namespace vmr::platform {
namespace {

using detail::UniqueFd;

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SyncFolderOf(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: the new file is in place whether or not the folder could be flushed.
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> contents,
                         mode_t mode, Durability durability) {
  const bool durable = durability == Durability::kDurable;
  std::string temp = path.string() + ".XXXXXX";
  // Created with mode 0600; the caller's mode follows before any byte is written.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), contents.data(), contents.size()) &&
            (!durable || ::fsync(fd.get()) == 0);
  ok = fd.Close() == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  if (durable) SyncFolderOf(path);
  return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t mode, Durability durability) {
  return WriteFileAtomically(
      path, std::span(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()), mode,
      durability);
}

int ReadWholeFile(const std::filesystem::path& path, size_t max_size, std::string* contents) {
  contents->clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    int error = 0;
    if (n < 0) error = errno;
    else if (contents->size() + static_cast<size_t>(n) > max_size) error = EFBIG;
    if (error != 0) {
      contents->clear();
      return error;
    }
    if (n == 0) return 0;
    contents->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace vmr::platform
