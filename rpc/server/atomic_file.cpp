/*
 * Writes whole files through a temporary file beside the target: it gets its mode and content, is
 * flushed, closed and renamed over the target, and then the directory is flushed. A failure before
 * the rename unlinks the temporary and leaves the target as it was.
 */
#include "rpc/server/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vmr::rpc {
namespace {

// Loops because write may take only part of the data; EINTR retries, and any other error gives
// false.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool SyncDirectory(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  ::fsync(dfd);
  ::close(dfd);
  return true;
}

bool FillAndRename(int fd, const std::string& temp, const std::filesystem::path& path,
                   std::string_view content, mode_t mode) {
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  // Close runs whether or not the steps before it worked, so the descriptor is released on every
  // path.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(path);  // makes the rename itself durable
  return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view content,
                           mode_t mode) {
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());  // created with mode 0600
  if (fd < 0) return false;
  return FillAndRename(fd, temp, path, content, mode);
}

bool ReplaceFileVia(const std::filesystem::path& path, const std::filesystem::path& temp,
                    std::string_view content, mode_t mode) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  return FillAndRename(fd, temp.string(), path, content, mode);
}

bool ReadSmallFile(const std::filesystem::path& path, size_t limit, std::string* content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content->clear();
  char buf[4096];
  bool ok = true;
  // Reads in whole 4096-byte chunks that may pass the limit: with a limit of 5000, two reads give
  // 8192 bytes and the resize keeps 5000. On a read error, the bytes read so far stay in *content.
  while (content->size() < limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    content->append(buf, static_cast<size_t>(n));
  }
  if (content->size() > limit) content->resize(limit);
  ::close(fd);
  return ok;
}

}  // namespace vmr::rpc
