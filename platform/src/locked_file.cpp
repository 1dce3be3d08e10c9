#include "platform/src/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/src/bounded_lock.h"
#include "platform/src/machine_folder.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform::detail {
namespace {

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : ".";
}

}  // namespace

bool WithLockedFile(const std::filesystem::path& file, const std::filesystem::path& lock_file,
                    bool change, size_t max_size,
                    const std::function<bool(std::string* text, bool exists)>& op) {
  std::error_code ec;
  if (change) std::filesystem::create_directories(file.parent_path(), ec);
  // The lock has a file of its own: the state file is replaced on every change, and
  // a lock on a replaced file would guard nothing.
  // Opened in its folder once that passed the check: a lock file in a folder others
  // may write could be anyone's, and one laid there as a link would aim the suite's
  // programs elsewhere. Readers too are refused there: what such a folder holds may be
  // anyone's as well.
  std::string why;
  const std::filesystem::path folder = FolderOf(lock_file);
  UniqueFd in(OpenTrustedFolder(folder, &why));
  if (in.get() < 0 && !why.empty()) {
    ReportLockProblem("will not use the lock file " + lock_file.string() + ": " + why);
    return false;
  }
  UniqueFd lock(in.get() < 0 ? -1 : OpenLockFile(in.get(), lock_file.filename(), true));
  if (lock.get() < 0) {
    const int error = errno;
    // A reader that cannot open the lock (no machine folder yet, a folder it may not
    // write) reads without it: the file is only ever replaced whole. A link or a
    // special file in its place is never used.
    if (change || error == ELOOP || error == EINVAL) {
      ReportLockProblem("cannot open the lock file " + lock_file.string() + ": " +
                        (error == ELOOP    ? "it is a symbolic link"
                         : error == EINVAL ? "it is not a regular file"
                                           : std::strerror(error)));
      return false;
    }
  } else if (!LockWithin(lock.get(), change ? LOCK_EX : LOCK_SH, lock_file)) {
    return false;
  }
  // Under the lock, where only a writer's rename may change what the name holds.
  struct stat st {};
  const bool here = in.get() >= 0 && FolderOf(file) == folder;
  if ((here ? ::fstatat(in.get(), file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW)
            : ::lstat(file.c_str(), &st)) == 0) {
    if (std::string untrusted = UntrustedFileReason(file, st); !untrusted.empty()) {
      ReportLockProblem("will not use " + file.string() + ": " + untrusted);
      return false;
    }
  }
  std::string text;
  const int error = ReadWholeFile(file, max_size, &text);
  if (error != 0 && error != ENOENT) return false;
  const bool write = op(&text, error == 0);
  if (!change || !write) return true;
  if (text.size() > max_size) return false;
  return WriteFileAtomically(file, text, 0644);
}  // the lock goes with its descriptor

bool WithLockedFile(const std::filesystem::path& file, bool change, size_t max_size,
                    const std::function<bool(std::string* text)>& op) {
  std::filesystem::path lock_file = file;
  lock_file += ".lock";
  return WithLockedFile(file, lock_file, change, max_size,
                        [&](std::string* text, bool) { return op(text); });
}

}  // namespace vmr::platform::detail
