#include "platform/src/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vmr::platform::detail {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// ENOENT leaves *text empty and counts as success.
bool ReadBounded(const std::filesystem::path& file, size_t max_size, std::string* text) {
  text->clear();
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (text->size() + static_cast<size_t>(n) > max_size) return false;
    text->append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Replace(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path temp = file;
  temp += ".new";
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return false;
    if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  Fd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace

bool WithLockedFile(const std::filesystem::path& file, bool change, size_t max_size,
                    const std::function<bool(std::string* text)>& op) {
  std::error_code ec;
  if (change) std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path lock_path = file;
  lock_path += ".lock";
  // The lock has a file of its own: the state file is replaced on every change, and
  // a lock on a replaced file would guard nothing.
  Fd lock(::open(lock_path.c_str(), (change ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0 && change) return false;
  // A reader that cannot open the lock (no machine folder yet) reads without it: the
  // file is only ever replaced whole.
  if (lock.get() >= 0) {
    int rc;
    do {
      rc = ::flock(lock.get(), change ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
  }
  std::string text;
  if (!ReadBounded(file, max_size, &text)) return false;
  const bool write = op(&text);
  if (!change || !write) return true;
  if (text.size() > max_size) return false;
  return Replace(file, text);
}

}  // namespace vmr::platform::detail
