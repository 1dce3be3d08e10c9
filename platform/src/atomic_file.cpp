#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/src/atomic_file_named.h"
#include "platform/src/bounded_lock.h"
#include "platform/src/machine_folder.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform {
namespace {

using detail::UniqueFd;

// Bounds the turns a writer takes on the temporary name: each turn that ends without
// the name means another writer renamed it away or removed a dead one's copy.
constexpr int kNameTurns = 1000;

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

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// A file by its name in a folder held open: the folder that passed the check, so that
// a folder renamed in its place meanwhile is never written into.
struct InFolder {
  int folder;                          // O_PATH descriptor
  std::filesystem::path name;          // within it
  const std::filesystem::path& whole;  // as the caller named it, for messages
};

void SyncFolder(int folder) {
  UniqueFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: the new file is in place whether or not the folder could be flushed.
  if (dir.get() >= 0) ::fsync(dir.get());
}

void SyncFolderOf(const std::filesystem::path& path) {
  UniqueFd dir(::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) SyncFolder(dir.get());
}

bool Lock(int fd, int how) {
  int rc;
  do {
    rc = ::flock(fd, how);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// True when `file` is still the file open as `fd`.
bool NameIsFile(const InFolder& file, int fd) {
  struct stat by_name {}, by_fd {};
  return ::fstatat(file.folder, file.name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
         by_name.st_ino == by_fd.st_ino;
}

// Waits for the writer that holds `temp` and answers once the name is free of any
// live writer: a copy that a dead writer left under it is removed. False when the
// name cannot be looked at.
bool ClearTemporaryName(const InFolder& temp) {
  UniqueFd held(
      ::openat(temp.folder, temp.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (held.get() < 0) return errno == ENOENT;
  struct stat st {};
  if (::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // not ours to remove
  // A live writer holds its lock until its rename is done; a dead one holds none.
  if (!detail::LockWithin(held.get(), LOCK_EX, temp.whole)) return false;
  // Still under the name after the wait: nobody will rename it any more.
  if (NameIsFile(temp, held.get())) ::unlinkat(temp.folder, temp.name.c_str(), 0);
  return true;
}

// The complete file under the name `temp` (locked by the caller) replaces `path`.
// Its contents were written (and, when durable, flushed) before: closing it after
// the rename has nothing left to report.
bool RenameOver(const InFolder& temp, const InFolder& path, bool durable) {
  if (::renameat(temp.folder, temp.name.c_str(), path.folder, path.name.c_str()) != 0) {
    ::unlinkat(temp.folder, temp.name.c_str(), 0);
    return false;
  }
  if (durable) SyncFolder(path.folder);
  return true;
}

bool Fill(int fd, std::span<const uint8_t> contents, mode_t mode, bool durable) {
  return ::fchmod(fd, mode) == 0 && WriteAll(fd, contents.data(), contents.size()) &&
         (!durable || ::fsync(fd) == 0);
}

enum class Outcome { kDone, kFailed, kUnsupported };

// The contents go to a file without a name, which gets the temporary name only once
// complete; a writer killed before that leaves nothing behind.
Outcome WriteUnnamed(const InFolder& path, const InFolder& temp,
                     std::span<const uint8_t> contents, mode_t mode, bool durable) {
  UniqueFd fd(::openat(path.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd.get() < 0) {
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Outcome::kUnsupported
                                                                       : Outcome::kFailed;
  }
  // Locked before it has a name, so that nobody takes the named copy for a dead one.
  if (!Lock(fd.get(), LOCK_EX) || !Fill(fd.get(), contents, mode, durable)) return Outcome::kFailed;
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  for (int turn = 0; turn < kNameTurns; ++turn) {
    if (::linkat(AT_FDCWD, self.c_str(), temp.folder, temp.name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      // The lock goes with the descriptor, once the name is gone.
      return RenameOver(temp, path, durable) ? Outcome::kDone : Outcome::kFailed;
    }
    const int error = errno;
    if (error == ENOENT && turn == 0 && ::access("/proc/self/fd", F_OK) != 0) {
      return Outcome::kUnsupported;  // no way to name the file
    }
    if (error != EEXIST || !ClearTemporaryName(temp)) return Outcome::kFailed;
  }
  return Outcome::kFailed;
}

// Where files without a name are not available: the temporary name from the start,
// locked; whatever a dead writer left under it is cut back and written over.
bool WriteNamed(const InFolder& path, const InFolder& temp, std::span<const uint8_t> contents,
                mode_t mode, bool durable) {
  for (int turn = 0; turn < kNameTurns; ++turn) {
    UniqueFd fd(::openat(temp.folder, temp.name.c_str(),
                         O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         S_IRUSR | S_IWUSR));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!detail::LockWithin(fd.get(), LOCK_EX, temp.whole)) return false;
    if (!NameIsFile(temp, fd.get())) continue;  // renamed away or removed meanwhile
    // Mode first: a dead writer's copy may have held wider bits for other contents.
    bool ok = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && ::ftruncate(fd.get(), 0) == 0 &&
              Fill(fd.get(), contents, mode, durable);
    if (!ok) {
      ::unlinkat(temp.folder, temp.name.c_str(), 0);
      return false;
    }
    return RenameOver(temp, path, durable);
  }
  return false;
}

// Runs `write` on `path` and `temp` in the folders that hold them, each opened once it
// passed the check (below the machine root only folders nobody else can lay links in).
template <typename Write>
bool InCheckedFolders(const std::filesystem::path& path, const std::filesystem::path& temp,
                     Write write) {
  UniqueFd path_folder(detail::OpenUsableFolder(FolderOf(path)));
  if (path_folder.get() < 0) return false;
  UniqueFd temp_folder;
  if (FolderOf(temp) != FolderOf(path)) {
    temp_folder.Reset(detail::OpenUsableFolder(FolderOf(temp)));
    if (temp_folder.get() < 0) return false;
  }
  const InFolder in_path{path_folder.get(), path.filename(), path};
  const InFolder in_temp{temp_folder.get() >= 0 ? temp_folder.get() : path_folder.get(),
                         temp.filename(), temp};
  return write(in_path, in_temp);
}

bool Replace(const std::filesystem::path& path, const std::filesystem::path& temp,
             std::span<const uint8_t> contents, mode_t mode, Durability durability) {
  const bool durable = durability == Durability::kDurable;
  return InCheckedFolders(path, temp, [&](const InFolder& in_path, const InFolder& in_temp) {
    switch (WriteUnnamed(in_path, in_temp, contents, mode, durable)) {
      case Outcome::kDone:
        return true;
      case Outcome::kFailed:
        return false;
      case Outcome::kUnsupported:
        break;
    }
    return WriteNamed(in_path, in_temp, contents, mode, durable);
  });
}

std::span<const uint8_t> Bytes(std::string_view text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int ReadUpTo(const std::filesystem::path& path, size_t max_size, bool whole,
             std::string* contents, bool follow_link = true) {
  contents->clear();
  // Not blocking: a pipe opened for reading would wait for a writer.
  UniqueFd fd(::open(path.c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW)));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (whole && static_cast<uint64_t>(st.st_size) > max_size) return EFBIG;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    int error = 0;
    size_t take = n > 0 ? static_cast<size_t>(n) : 0;
    if (n < 0) {
      error = errno;
    } else if (contents->size() + take > max_size) {
      // The file grew while it was read: still no more than asked for.
      if (whole) {
        error = EFBIG;
      } else {
        contents->append(buf, max_size - contents->size());
        return 0;
      }
    }
    if (error != 0) {
      contents->clear();
      return error;
    }
    if (n == 0) return 0;
    contents->append(buf, take);
  }
}

// Where a damaged file goes: "<path>.bad", then numbered names; a kept copy is
// never replaced.
constexpr int kKeptCopies = 9;

}  // namespace

namespace detail {

bool WriteThroughTemporaryName(const std::filesystem::path& path,
                               const std::filesystem::path& temp,
                               std::span<const uint8_t> contents, mode_t mode,
                               Durability durability) {
  return InCheckedFolders(path, temp, [&](const InFolder& in_path, const InFolder& in_temp) {
    return WriteNamed(in_path, in_temp, contents, mode, durability == Durability::kDurable);
  });
}

}  // namespace detail

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> contents,
                         mode_t mode, Durability durability) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return Replace(path, temp, contents, mode, durability);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t mode, Durability durability) {
  return WriteFileAtomically(path, Bytes(contents), mode, durability);
}

bool WriteFileAtomicallyVia(const std::filesystem::path& path, const std::filesystem::path& temp,
                            std::string_view contents, mode_t mode, Durability durability) {
  return Replace(path, temp, Bytes(contents), mode, durability);
}

int ReadWholeFile(const std::filesystem::path& path, size_t max_size, std::string* contents) {
  return ReadUpTo(path, max_size, true, contents);
}

int ReadWholeFileNotLink(const std::filesystem::path& path, size_t max_size,
                         std::string* contents) {
  return ReadUpTo(path, max_size, true, contents, false);
}

int ReadFileStart(const std::filesystem::path& path, size_t max_size, std::string* contents) {
  return ReadUpTo(path, max_size, false, contents);
}

bool KeepDamagedAside(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  for (int copy = 1; copy <= kKeptCopies; ++copy) {
    std::filesystem::path kept = path;
    kept += copy == 1 ? ".bad" : ".bad." + std::to_string(copy);
    // Renamed only where no copy lies yet: a rename that does not replace.
    int rc = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      // A file system without that rename: look first (a race here only costs a copy).
      struct stat held {};
      if (::lstat(kept.c_str(), &held) == 0) continue;
      rc = ::rename(path.c_str(), kept.c_str());
    }
    if (rc == 0) {
      SyncFolderOf(path);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace vmr::platform
