#include "platform/src/mapped_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/machine_root.h"
#include "platform/src/bounded_lock.h"
#include "platform/src/machine_folder.h"
#include "platform/src/mapping_guard.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform::detail {
namespace {

// Readable and writable by the owner and the group, never by others: the programs of
// one machine run under one account or one group.
constexpr mode_t kObjectMode = 0660;
constexpr int kCreateTries = 8;

// A new object belongs to the machine root's group, so that every member of it may open
// it whoever made it. Where this process may not give it that group (it is not a member),
// the object keeps this process's group.
void GiveToMachineGroup(int fd) {
  struct stat root {};
  if (::stat(MachineRoot().c_str(), &root) != 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), root.st_gid) != 0) return;
}

Mapping Failed(int error) {
  Mapping m;
  m.error = error;
  return m;
}

Mapping MapFd(int fd, size_t size, bool keep_descriptor) {
  if (size == 0) return Failed(EINVAL);
  const int kept = keep_descriptor ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (keep_descriptor && kept < 0) return Failed(errno);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    const int error = errno;
    if (kept >= 0) ::close(kept);
    return Failed(error);
  }
  GuardMapping(p, size);
  return Mapping{static_cast<uint8_t*>(p), size, 0, kept};
}

// Grows the file behind `fd` to at least `size` bytes (new bytes zero) and tells its
// size now. The lock orders growers, so that one never shrinks what another has grown;
// it is let go before returning. A lock left to the descriptor would live as long as
// any mapping made from it (the mapping keeps the open file), and every later grower
// would wait on a process that merely keeps the block mapped.
int Grow(int fd, const std::filesystem::path& path, size_t size, size_t* have) {
  if (!LockWithin(fd, LOCK_EX, path)) return EAGAIN;
  int error = 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (static_cast<size_t>(st.st_size) < size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
    else *have = size;
  } else {
    *have = static_cast<size_t>(st.st_size);
  }
  ::flock(fd, LOCK_UN);
  return error;
}

// Opens an existing file and maps it, growing it first when asked. The error is
// ENOENT when there is no file; a link is never followed (ELOOP) and only a regular
// file is mapped.
Mapping OpenExisting(const std::filesystem::path& path, size_t size,
                     const CreateOptions& options) {
  if (RefuseUntrustedFolder(path.parent_path())) return Failed(EPERM);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Failed(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failed(errno);
  if (!S_ISREG(st.st_mode)) return Failed(EINVAL);
  size_t have = static_cast<size_t>(st.st_size);
  if (options.grow && have < size) {
    const int grown = Grow(fd.get(), path, size, &have);
    if (grown != 0) return Failed(grown);
  }
  size_t min_size = options.min_existing != 0 ? options.min_existing : 1;
  if (have < min_size) return Failed(EINVAL);
  return MapFd(fd.get(), have, options.keep_descriptor);
}

}  // namespace

Mapping CreateMapping(const std::filesystem::path& path, size_t size,
                      const std::function<void(uint8_t*)>& init, const CreateOptions& options,
                      bool* existed) {
  if (existed != nullptr) *existed = false;
  if (size == 0) return Failed(EINVAL);
  if (RefuseUntrustedFolder(path.parent_path())) return Failed(EPERM);
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    if (!options.replace) {
      Mapping m = OpenExisting(path, size, options);
      if (m) {
        if (existed != nullptr) *existed = true;
        return m;
      }
      if (m.error != ENOENT) return m;
    }

    std::string temp = (path.parent_path() / ".new.XXXXXX").string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return Failed(errno);
    GiveToMachineGroup(fd.get());
    if (::fchmod(fd.get(), kObjectMode) != 0 ||
        ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      return Failed(err);
    }
    Mapping m = MapFd(fd.get(), size, options.keep_descriptor);
    if (!m) {
      ::unlink(temp.c_str());
      return m;
    }
    if (init) init(m.data);

    if (options.replace) {
      if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        Unmap(m);
        return Failed(err);
      }
      return m;
    }
    // link() fails when the name exists: then another process won the race and
    // its file is the one to open.
    int rc = ::link(temp.c_str(), path.c_str());
    int link_errno = errno;
    ::unlink(temp.c_str());
    if (rc == 0) return m;
    Unmap(m);
    if (link_errno != EEXIST) return Failed(link_errno);
  }
  return Failed(EAGAIN);
}

Mapping OpenMapping(const std::filesystem::path& path, size_t min_size, bool keep_descriptor) {
  CreateOptions options;
  options.min_existing = min_size;
  options.keep_descriptor = keep_descriptor;
  return OpenExisting(path, 0, options);
}

int RestoreName(int fd, const std::filesystem::path& path) {
  struct stat own {};
  struct stat named {};
  if (fd < 0 || ::fstat(fd, &own) != 0) return -1;
  if (::lstat(path.c_str(), &named) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino) {
    return 0;
  }
  // Linked under a name of our own first, then renamed over the name in one step: a
  // process that opens the name meanwhile finds the old file or ours, never none.
  const std::string staged = path.string() + ".restore." + std::to_string(::getpid());
  ::unlink(staged.c_str());
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, staged.c_str(), AT_SYMLINK_FOLLOW) != 0) return -1;
  if (::rename(staged.c_str(), path.c_str()) != 0) {
    ::unlink(staged.c_str());
    return -1;
  }
  return 1;
}

bool MapOver(uint8_t* data, size_t size, int fd) {
  struct stat st {};
  if (data == nullptr || fd < 0 || ::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
    return false;
  }
  // Cleared before the file is mapped again: a page replaced after that counts anew.
  TakeReplaced(data);
  // The guard keeps watching the range: the address and the size stay the same.
  return ::mmap(data, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
}

void Unmap(Mapping& mapping) {
  if (mapping.data != nullptr) {
    UnguardMapping(mapping.data);
    ::munmap(mapping.data, mapping.size);
  }
  if (mapping.fd >= 0) ::close(mapping.fd);
  mapping = Mapping{};
}

}  // namespace vmr::platform::detail
