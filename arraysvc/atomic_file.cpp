/*
 * Replaces a file so that it holds either its old or its new contents. The data goes to a
 * temporary file beside it, which is synced and then renamed over the target. On any failure the
 * temporary file is removed and false is returned.
 */
#include "arraysvc/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vmr::arraysvc {

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         unsigned mode) {
  // The pid suffix keeps processes from sharing a temporary file. Keeping it in the same directory
  // keeps the rename on one filesystem.
  std::string tmp = path.string() + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const char* p = contents.data();
  size_t left = contents.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    // A write of zero bytes counts as a failure, so the loop cannot spin. Short writes go on from
    // where they stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // fchmod is needed because open applies umask, and it ignores mode when the file already exists.
  if (ok && fchmod(fd, mode) != 0) ok = false;
  if (ok && fsync(fd) != 0) ok = false;
  // close always runs, and its error also fails the write.
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace vmr::arraysvc
