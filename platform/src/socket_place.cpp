#include "platform/src/socket_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/machine_root.h"
#include "platform/src/machine_folder.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform::detail {

struct SocketFolder {
  std::string root;  // the machine root it was checked under
  UniqueFd fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

namespace {

constexpr const char* kFolderName = "socket";
constexpr mode_t kSocketMode = 0660;

using FolderRef = std::shared_ptr<const SocketFolder>;

// The folder this process checked last; another root (a test's own machine) is
// checked afresh.
std::mutex g_mutex;
FolderRef& Held() {
  static auto* held = new FolderRef;
  return *held;
}

// Opens and checks the socket folder of `root` (made when missing); nullptr when it
// is missing or may not be used.
FolderRef CheckFolder(const std::string& root) {
  auto folder = std::make_shared<SocketFolder>();
  folder->root = root;
  folder->fd.Reset(OpenUsableFolder(MachineFolder(kFolderName)));
  struct stat st {};
  if (folder->fd.get() < 0 || ::fstat(folder->fd.get(), &st) != 0) return nullptr;
  folder->dev = st.st_dev;
  folder->ino = st.st_ino;
  return folder;
}

// True while the root still names `folder` as its socket folder.
bool StillNamed(const SocketFolder& folder) {
  struct stat st {};
  const std::filesystem::path name = std::filesystem::path(folder.root) / kFolderName;
  return ::lstat(name.c_str(), &st) == 0 && st.st_dev == folder.dev && st.st_ino == folder.ino;
}

// The checked folder of the current root: the one in hand, unless `stale` is it (or
// it is no longer named, when `named` is asked for). Checked outside the lock: a
// check may write to the event log.
FolderRef CurrentFolder(const SocketFolder* stale, bool named) {
  const std::string root = MachineRoot().string();
  {
    std::lock_guard lock(g_mutex);
    const FolderRef& held = Held();
    if (held && held->root == root && held.get() != stale && (!named || StillNamed(*held))) {
      return held;
    }
  }
  FolderRef fresh = CheckFolder(root);
  std::lock_guard lock(g_mutex);
  FolderRef& held = Held();
  // The same folder checked again (a peer that had gone refused a connect): the
  // descriptor in hand serves on, so the process holds no second one for it.
  if (fresh && held && held->root == root && held->dev == fresh->dev && held->ino == fresh->ino) {
    return held;
  }
  held = fresh;
  return fresh;
}

}  // namespace

SocketPlace::SocketPlace(std::string_view key, Use use) : key_(key) {
  Take(CurrentFolder(nullptr, use == Use::kPublish));
}

int SocketPlace::folder() const { return folder_ ? folder_->fd.get() : -1; }

void SocketPlace::Take(FolderRef folder) {
  folder_.reset();
  length_ = 0;
  if (!folder) return;
  addr_ = {};
  addr_.sun_family = AF_UNIX;
  const int n = std::snprintf(addr_.sun_path, sizeof addr_.sun_path, "/proc/self/fd/%d/%.*s",
                              folder->fd.get(), static_cast<int>(key_.size()), key_.data());
  // Keys are short (ObjectKey); one that did not fit would name another socket.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof addr_.sun_path) return;
  length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
  folder_ = std::move(folder);
}

bool SocketPlace::CheckAgain() {
  if (!folder_) return false;
  const FolderRef used = folder_;
  FolderRef fresh = CurrentFolder(used.get(), false);
  const bool moved = fresh && (fresh->dev != used->dev || fresh->ino != used->ino);
  Take(std::move(fresh));
  return moved;
}

int SocketPlace::Connect(int fd) {
  for (bool again = valid(); again;) {
    int rc;
    do {
      rc = ::connect(fd, address(), length());
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    const int err = errno;
    if ((err != ECONNREFUSED && err != ENOENT && err != EACCES) || !CheckAgain()) return err;
  }
  return ENOENT;  // no folder to reach sockets in
}

void SocketPlace::AdmitMachine() const {
  if (!valid()) return;
  struct stat root {};
  if (::stat(MachineRoot().c_str(), &root) == 0) {
    [[maybe_unused]] const int given =
        ::fchownat(folder(), key_.c_str(), static_cast<uid_t>(-1), root.st_gid,
                   AT_SYMLINK_NOFOLLOW);
  }
  ::fchmodat(folder(), key_.c_str(), kSocketMode, AT_SYMLINK_NOFOLLOW);
}

void SocketPlace::Remove() const {
  if (valid()) ::unlinkat(folder(), key_.c_str(), 0);
}

void RemoveSocket(std::string_view key) { SocketPlace(key).Remove(); }

}  // namespace vmr::platform::detail
