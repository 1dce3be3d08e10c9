// Internal: a file descriptor closed when its owner goes; -1 holds none.
#pragma once

#include <unistd.h>

#include <utility>

namespace vmr::platform::detail {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  // Hands the descriptor over without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes what is held and holds `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now, answering close's result (0 when none was held): a write is only
  // known to have reached the file once close has succeeded.
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

// For descriptors kept in members and closed by hand; -1 is ignored.
inline void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace vmr::platform::detail
