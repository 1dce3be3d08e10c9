#include "platform/src/socket_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/machine_root.h"
#include "platform/src/machine_folder.h"

namespace vmr::platform::detail {
namespace {

constexpr const char* kFolderName = "socket";
constexpr mode_t kSocketMode = 0660;

}  // namespace

SocketPlace::SocketPlace(std::string_view key) : key_(key) {
  const std::filesystem::path folder = MachineFolder(kFolderName);
  UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return;
  // Checked after it was opened: the folder in hand is the one that passed.
  if (RefuseUntrustedFolder(folder)) return;
  struct stat by_fd {}, by_name {};
  if (::fstat(fd.get(), &by_fd) != 0 || ::lstat(folder.c_str(), &by_name) != 0 ||
      by_fd.st_dev != by_name.st_dev || by_fd.st_ino != by_name.st_ino) {
    return;
  }
  addr_.sun_family = AF_UNIX;
  const int n = std::snprintf(addr_.sun_path, sizeof addr_.sun_path, "/proc/self/fd/%d/%.*s",
                              fd.get(), static_cast<int>(key_.size()), key_.data());
  // Keys are short (ObjectKey); one that did not fit would name another socket.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof addr_.sun_path) return;
  length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
  folder_.Reset(fd.Release());
}

void SocketPlace::AdmitMachine() const {
  if (!valid()) return;
  struct stat root {};
  if (::stat(MachineRoot().c_str(), &root) == 0) {
    [[maybe_unused]] const int given =
        ::fchownat(folder_.get(), key_.c_str(), static_cast<uid_t>(-1), root.st_gid,
                   AT_SYMLINK_NOFOLLOW);
  }
  ::fchmodat(folder_.get(), key_.c_str(), kSocketMode, AT_SYMLINK_NOFOLLOW);
}

void SocketPlace::Remove() const {
  if (valid()) ::unlinkat(folder_.get(), key_.c_str(), 0);
}

void RemoveSocket(std::string_view key) { SocketPlace(key).Remove(); }

}  // namespace vmr::platform::detail
