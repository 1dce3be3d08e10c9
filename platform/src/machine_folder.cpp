#include "platform/src/machine_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform {
namespace {

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why a folder with `st` may not be used under a root with `root`; "" when it may.
std::string Distrust(const std::filesystem::path& folder, const struct stat& st,
                     const struct stat& root) {
  const std::string name = folder.string();
  if (S_ISLNK(st.st_mode)) return name + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return name + " is not a folder";
  if (st.st_uid != root.st_uid && st.st_uid != 0) {
    return name + " belongs to user " + std::to_string(st.st_uid) +
           ", not to the machine root's owner (user " + std::to_string(root.st_uid) + ")";
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    return name + " may be written by every user (mode " + Octal(st.st_mode) + ")";
  }
  if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != root.st_gid) {
    return name + " may be written by group " + std::to_string(st.st_gid) +
           ", not the machine root's group (" + std::to_string(root.st_gid) + ")";
  }
  return {};
}

// True when the system's user database counts user `uid` in group `gid`.
bool InGroup(uid_t uid, gid_t gid) {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return false;
  if (pw.pw_gid == gid) return true;
  int count = 64;
  std::vector<gid_t> groups(count);
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(count);
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(count);
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace

namespace detail {

std::string UntrustedRootReason(const std::filesystem::path& root, const struct stat& st) {
  const std::string name = root.string();
  if (!S_ISDIR(st.st_mode)) return "the machine root " + name + " is not a folder";
  // Whoever may write the root may replace the registry, the service records and the
  // lock files beside them, or lay a link where a program (run as root) writes next.
  if ((st.st_mode & S_IWOTH) != 0) {
    return "the machine root " + name + " may be written by every user (mode " + Octal(st.st_mode) +
           "); only its owner and group may write it (chmod o-w " + name + ")";
  }
  return {};
}

std::string UntrustedFileReason(const std::filesystem::path& file, const struct stat& st) {
  const std::filesystem::path below =
      file.lexically_normal().lexically_relative(MachineRoot().lexically_normal());
  if (below.empty() || *below.begin() == "..") return {};  // not the machine's
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  struct stat root {};
  if (::stat(MachineRoot().c_str(), &root) != 0) return {};
  // A file is judged by its owner alone: the root's owner, the superuser, a user the
  // system counts in the root's group, or the user this process runs as (what it made
  // itself). Its group proves nothing: a root with the
  // setgid bit gives every file made in it the root's group, a stranger's too (one a
  // root open to others once let in, who may still rewrite the file in place).
  if (st.st_uid != 0 && st.st_uid != root.st_uid && st.st_uid != ::geteuid() &&
      !InGroup(st.st_uid, root.st_gid)) {
    return "it belongs to user " + std::to_string(st.st_uid) + " (group " +
           std::to_string(st.st_gid) +
           "), neither the machine root's owner, its group nor the superuser; remove it";
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    return "every user may write it (mode " + Octal(st.st_mode) + ")";
  }
  return {};
}

int OpenTrustedFolder(const std::filesystem::path& folder, std::string* why) {
  why->clear();
  const std::filesystem::path root = MachineRoot().lexically_normal();
  const std::filesystem::path below = folder.lexically_normal().lexically_relative(root);
  if (below.empty() || *below.begin() == "..") {  // not the machine's
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  UniqueFd at_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat root_st {};
  if (at_fd.get() < 0 || ::fstat(at_fd.get(), &root_st) != 0) {
    const int error = errno;
    if (error != ENOENT) {  // a machine not made yet is only missing
      *why = "the machine root " + root.string() + " cannot be looked at: " + std::strerror(error);
    }
    errno = error;
    return -1;
  }
  *why = UntrustedRootReason(root, root_st);
  if (!why->empty()) {
    errno = EPERM;
    return -1;
  }
  // One step at a time from the descriptor in hand: a step renamed or replaced after
  // it was looked at is never the one walked through.
  std::filesystem::path at = root;
  for (const std::filesystem::path& part : below) {
    if (part == ".") continue;
    at /= part;
    UniqueFd next(::openat(at_fd.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (next.get() < 0 || ::fstat(next.get(), &st) != 0) {
      const int error = errno;
      // Nothing there to be aimed at: the caller's open fails on its own.
      if (error != ENOENT) *why = at.string() + " cannot be looked at: " + std::strerror(error);
      errno = error;
      return -1;
    }
    *why = Distrust(at, st, root_st);
    if (!why->empty()) {
      errno = EPERM;
      return -1;
    }
    at_fd.Reset(next.Release());
  }
  return at_fd.Release();
}

}  // namespace detail

std::string UntrustedFolderReason(const std::filesystem::path& folder) {
  std::string why;
  detail::UniqueFd fd(detail::OpenTrustedFolder(folder, &why));
  return why;
}

std::string UntrustedFileReason(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};
  return detail::UntrustedFileReason(file, st);
}

std::string UntrustedFileReason(const std::filesystem::path& file, const struct stat& st) {
  return detail::UntrustedFileReason(file, st);
}

namespace detail {
namespace {

// Each text once in a process: a folder in the way is met on every use of it.
void ReportOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(text).second) return;
  }
  ReportEvent("", EventType::kError, text);
}

}  // namespace

void MakeMachineFolder(std::string_view name) {
  const std::filesystem::path root = MachineRoot();
  const std::filesystem::path folder = root / name;
  std::error_code ec;
  std::filesystem::create_directories(root, ec);  // a machine starts with its first object
  struct stat root_st {};
  const uid_t self = ::geteuid();
  if (::stat(root.c_str(), &root_st) != 0) return;
  if (!UntrustedRootReason(root, root_st).empty()) return;  // refused, with the reason, at use
  if (self != root_st.st_uid && self != 0) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) {
      ReportOnce("the folder " + folder.string() +
                 " is missing, and only the machine root's owner or the superuser makes it "
                 "(vmr-register-services makes them all)");
    }
    return;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) return;  // there already, or a failure shown at use
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat made {};
  // Only the folder just made: one a member renamed into its place meanwhile keeps its
  // owner, and is refused at use.
  if (fd.get() < 0 || ::fstat(fd.get(), &made) != 0 || made.st_uid != self) return;
  // The root's owner and group before anyone else may enter it. An owner outside the
  // root's group keeps the folder in its own group (new files there too).
  if (self == 0) {
    if (::fchown(fd.get(), root_st.st_uid, root_st.st_gid) != 0) return;
  } else {
    [[maybe_unused]] const int given = ::fchown(fd.get(), static_cast<uid_t>(-1), root_st.st_gid);
  }
  ::fchmod(fd.get(), kMachineFolderMode);
}

bool RefuseUntrustedFolder(const std::filesystem::path& folder) {
  const std::string why = UntrustedFolderReason(folder);
  if (why.empty()) return false;
  ReportOnce("will not use " + folder.string() + ": " + why);
  return true;
}

int OpenUsableFolder(const std::filesystem::path& folder) {
  std::string why;
  const int fd = OpenTrustedFolder(folder, &why);
  if (fd < 0 && !why.empty()) {
    ReportOnce("will not use " + folder.string() + ": " + why);
    errno = EPERM;
  }
  return fd;
}

int OpenRegularFileAt(int folder, const std::filesystem::path& name, int flags, mode_t mode) {
  const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace detail
}  // namespace vmr::platform
