/*
 * Keeps the console notification list file. Load only reads its fixed-size entries, without any
 * lock. Append and Remove read the whole file, edit the vector and write it back atomically
 * through the temporary file. Each of them does this while holding a ListFileTurn: an exclusive
 * flock on a side ".lock" file, polled for a bounded time, so two writers' read-edit-write cycles
 * cannot interleave. A missing file counts as empty for Append but as a failure for Remove.
 */
#include "rpc/server/notify_list_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "rpc/server/console_table.h"
#include "rpc/server/password_file.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {
namespace {

constexpr mode_t kListMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
// A writer waits this long for another to finish its change, in slices.
constexpr int kTurnWaitMs = 5000;
// With a 5000 ms bound, the loop tries the lock at 0, 20, …, 5000 ms, which is 251 tries before
// giving up.
constexpr int kTurnPollMs = 20;

// A writer's turn at the list: every change reads, edits and replaces the whole file,
// so two at once (a second command server of the same root, a test) would lose one.
// Held while the object lives; not held when the lock file could not be had in time.
class ListFileTurn {
 public:
  explicit ListFileTurn(const std::filesystem::path& list) {
    const std::string lock = list.string() + ".lock";
    // O_NOFOLLOW refuses a symbolic link at the lock path, and the fstat check below refuses
    // anything that is not a regular file, such as a directory or FIFO.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    // A non-blocking flock with sleeps keeps the wait bounded. EINTR and EWOULDBLOCK retry, any
    // other error gives up at once, and the lock is released when the destructor closes fd_.
    for (int waited = 0;; waited += kTurnPollMs) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return;
      }
      if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kTurnWaitMs) break;
      ::usleep(kTurnPollMs * 1000);
    }
    ::close(fd);
  }
  ~ListFileTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  ListFileTurn(const ListFileTurn&) = delete;
  ListFileTurn& operator=(const ListFileTurn&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Entries are concatenated with no header, which is the layout ReadAll slices back apart.
std::string Serialise(const std::vector<NotifyEntryBytes>& records) {
  std::string out;
  out.reserve(records.size() * kNotifyEntrySize);
  for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.data()), r.size());
  return out;
}

}  // namespace

NotifyListFile::NotifyListFile(const std::string& service_directory)
    : list_(InServiceDirectory(service_directory, kListFileName)),
      temp_(InServiceDirectory(service_directory, kListTempName)) {}

NotifyListFile::NotifyListFile(std::filesystem::path list, std::filesystem::path temp)
    : list_(std::move(list)), temp_(std::move(temp)) {}

// missing is set only for ENOENT, so callers can tell an absent file from an unreadable one. A
// file two and a half entries long yields two entries.
uint32_t NotifyListFile::ReadAll(std::vector<NotifyEntryBytes>* records, bool* missing) const {
  records->clear();
  *missing = false;
  std::string content;
  // Entries past the 164th are never looked at.
  if (int error = platform::ReadFileStart(list_, kConsoleEntries * kNotifyEntrySize, &content)) {
    *missing = error == ENOENT;
    return *missing ? kStatusListFileOpen : kStatusListFileRead;
  }
  for (size_t off = 0; off + kNotifyEntrySize <= content.size(); off += kNotifyEntrySize) {
    NotifyEntryBytes r;
    std::memcpy(r.data(), content.data() + off, kNotifyEntrySize);
    records->push_back(r);
  }
  return kTconfOk;
}

uint32_t NotifyListFile::Load(std::vector<NotifyEntryBytes>* records) const {
  bool missing = false;
  return ReadAll(records, &missing);
}

uint32_t NotifyListFile::Append(const ConsoleAddr& console, const ServerName& name) const {
  if (console.Empty()) return kStatusAddressEmpty;
  const ListFileTurn turn(list_);
  if (!turn.held()) return kStatusListFileOpen;
  std::vector<NotifyEntryBytes> records;
  bool missing = false;
  uint32_t status = ReadAll(&records, &missing);
  // A missing file falls through with an empty list, so Append creates the file.
  if (status != kTconfOk && !missing) return status;
  for (const auto& r : records) {
    // An already-listed console returns 0 without rewriting the file.
    if (EntryMatches(r.data(), console)) return kTconfOk;
  }
  if (records.size() >= kConsoleEntries) return kStatusListFull;
  NotifyEntryBytes entry{};
  console.ToBytes(entry.data());
  std::memcpy(entry.data() + kEntryName, name.data(), kEntryNameSize);
  // This forces the name's last byte to zero, so a full-length name is still terminated.
  entry[kEntryName + kEntryNameSize - 1] = 0;
  records.push_back(entry);
  if (!platform::WriteFileAtomicallyVia(list_, temp_, Serialise(records), kListMode)) return kStatusListFileOpen;
  return kTconfOk;
}

uint32_t NotifyListFile::Remove(const ConsoleAddr& console) const {
  if (console.Empty()) return kStatusAddressEmpty;
  const ListFileTurn turn(list_);
  if (!turn.held()) return kStatusListFileOpen;
  std::vector<NotifyEntryBytes> records;
  bool missing = false;
  // Here a missing file is an error, unlike in Append.
  if (uint32_t status = ReadAll(&records, &missing)) return status;
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (EntryMatches(it->data(), console)) {
      records.erase(it);
      break;
    }
  }
  if (!platform::WriteFileAtomicallyVia(list_, temp_, Serialise(records), kListMode)) return kStatusListFileOpen;
  return kTconfOk;
}

}  // namespace vmr::rpc
