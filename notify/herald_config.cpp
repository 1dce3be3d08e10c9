/*
 * Keeps an in-memory image of the settings file and serves settings and recipient calls from it.
 * On disk the file is a header with a signature and a record count, then fixed-size records, all
 * XOR-scrambled. Each public call takes the cross-process file lock, then EnsureLoaded rereads the
 * file only when its identity (device, inode, size, mtime) differs from the one seen at the last
 * load or write. Changes go into the image, which is then written whole and atomically; a damaged
 * file or a failed write leaves loaded_ false, so the next call rereads.
 */
#include "notify/herald_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "notify/herald.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"
#include "platform/event_log.h"

namespace vmr::notify {
namespace {

using platform::LoadU32;
using platform::StoreU32;

// XOR with one byte, so applying it twice gives back the original bytes; both WriteFile and Parse
// rely on that.
void Scramble(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] ^= kCfgScramble;
}

// Holds the file lock for the lifetime of one operation.
class FileLock {
 public:
  explicit FileLock(platform::Mutex& mutex) : mutex_(mutex) {
    platform::WaitResult r = mutex_.Lock(kPenFileLockTimeoutMs);
    // An abandoned result also counts as ownership; any other result, such as a time-out after
    // kPenFileLockTimeoutMs, leaves held_ false so the destructor does not unlock.
    held_ = r == platform::WaitResult::kSignaled || r == platform::WaitResult::kAbandoned;
  }
  ~FileLock() {
    if (held_) mutex_.Unlock();
  }
  bool held() const { return held_; }

 private:
  platform::Mutex& mutex_;
  bool held_ = false;
};

}  // namespace

HeraldConfig::HeraldConfig(std::unique_ptr<platform::Mutex> file_lock, std::string path)
    : file_lock_(std::move(file_lock)), path_(std::move(path)) {}

// Any type other than mail gets the pager size; the exports check KnownType before calling this.
size_t HeraldConfig::SettingsSize(uint32_t type) {
  return type == kPenTypeMail ? kMailSettingsSize : kPagerSettingsSize;
}

size_t HeraldConfig::EntrySize(uint32_t type) {
  return type == kPenTypeMail ? kMailRecipientSize : kPagerRecipientSize;
}

// Searches only the first count_ records by their type byte; -1 when the type has no record.
int HeraldConfig::FindRecord(uint32_t type) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (records_[i][kCrType] == type) return static_cast<int>(i);
  }
  return -1;
}

// lstat describes a symbolic link itself, not its target; nanosecond mtime lets two writes within
// one second still differ.
bool HeraldConfig::FileIdentity(Identity* out) const {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0) return false;
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->size = st.st_size;
  out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

uint32_t HeraldConfig::WriteFile(uint32_t count) {
  std::vector<uint8_t> bytes(kCfgHeaderSize + count * kCfgRecordSize, 0);
  std::memcpy(bytes.data(), kCfgSignature, std::strlen(kCfgSignature));
  bytes[kCfgReserved] = 0;
  StoreU32(&bytes[kCfgRecordCount], count);
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(&bytes[kCfgHeaderSize + i * kCfgRecordSize], records_[i].data(), kCfgRecordSize);
  }
  Scramble(bytes.data(), bytes.size());

  // Mode 0600: the file holds a dial-up password.
  if (!platform::WriteFileAtomically(path_, bytes, 0600)) return kCfgWriteFailed;
  // Recording the identity after the write keeps this process's own write from looking like a
  // change; if lstat fails, the zeroed identity makes the next check reload.
  if (!FileIdentity(&identity_)) identity_ = {};
  return 0;
}

uint32_t HeraldConfig::Load() {
  loaded_ = false;
  std::string bytes;
  const int error = platform::ReadWholeFile(path_, kCfgFileMax, &bytes);
  if (error == ENOENT || (error == 0 && bytes.empty())) {
    // Nothing stored yet: an empty image; the first change writes the file.
    count_ = 0;
    records_ = {};
    identity_ = {};
    // The identity may stay zero while no file exists; once a file appears its identity differs
    // and the next call loads it.
    FileIdentity(&identity_);
    loaded_ = true;
    return 0;
  }
  uint32_t status = error == 0 ? Parse(bytes) : kCfgReadFailed;
  if (status != 0) {
    // Refused and left as it is: the administrator's settings and recipients stay in
    // it, and nothing is written over it. Said once per damaged file.
    Identity damaged;
    if (FileIdentity(&damaged) && !(damaged == reported_)) {
      reported_ = damaged;
      platform::ReportEvent({}, platform::EventType::kError,
                            "The notification settings file " + path_ +
                                " is damaged or not a plain file; it is left as it is and no "
                                "notification settings are read or stored until it is "
                                "mended or moved away.");
    }
    return status;
  }
  // A file that parsed but cannot be described counts as unreadable, and loaded_ stays false.
  if (!FileIdentity(&identity_)) return kCfgReadFailed;
  loaded_ = true;
  return 0;
}

uint32_t HeraldConfig::Parse(const std::string& file) {
  // Only the header is unscrambled first, so a foreign or short file is refused before any record
  // is copied.
  if (file.size() < kCfgHeaderSize) return kCfgReadFailed;
  uint8_t header[kCfgHeaderSize];
  std::memcpy(header, file.data(), sizeof header);
  Scramble(header, sizeof header);
  if (platform::LoadText(header, kCfgSignatureSize) != kCfgSignature ||
      (file.size() - kCfgHeaderSize) % kCfgRecordSize != 0) {
    return kCfgBadSignature;
  }
  // A nonzero reserved byte or a count above kCfgMaxRecords is refused before the count sizes
  // anything.
  if (header[kCfgReserved] != 0 || LoadU32(&header[kCfgRecordCount]) > kCfgMaxRecords) {
    return kCfgBadCount;
  }
  const uint32_t count = LoadU32(&header[kCfgRecordCount]);
  // Shorter than its header says, or longer: not the file that was written.
  if (file.size() != kCfgHeaderSize + count * kCfgRecordSize) return kCfgReadFailed;
  // Parsed into a local array and copied into the image only on success, so a failed parse leaves
  // the previous image untouched.
  std::array<CfgRecord, kCfgMaxRecords> records{};
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(records[i].data(), file.data() + kCfgHeaderSize + i * kCfgRecordSize,
                kCfgRecordSize);
    Scramble(records[i].data(), kCfgRecordSize);
    // A count beyond the slots keeps the settings and the recipients the slots
    // hold; the next store writes the count they hold.
    if (LoadU32(&records[i][kCrRecipientCount]) > kMaxRecipients) {
      StoreU32(&records[i][kCrRecipientCount], kMaxRecipients);
    }
  }
  count_ = count;
  records_ = records;
  return 0;
}

// The cached image holds only while the file's identity matches; a change by any process, or no
// file to describe, means a full reload.
uint32_t HeraldConfig::EnsureLoaded() {
  if (loaded_) {
    Identity now;
    if (FileIdentity(&now) && now == identity_) return 0;
  }
  return Load();
}

uint32_t HeraldConfig::Store() {
  uint32_t status = WriteFile(count_);
  if (status != 0) loaded_ = false;  // the file no longer matches the image
  return status;
}

uint32_t HeraldConfig::QuerySettings(uint32_t type, uint8_t* out) {
  FileLock lock(*file_lock_);
  if (!lock.held()) return kPenLockTimeout;
  // Any load failure, a damaged file included, answers no data, as does a type with no record.
  if (EnsureLoaded() != 0) return kPenNoData;
  int index = FindRecord(type);
  if (index < 0) return kPenNoData;
  std::memcpy(out, &records_[index][kCrSettings], SettingsSize(type));
  return kPenOk;
}

uint32_t HeraldConfig::StoreSettings(uint32_t type, const uint8_t* in) {
  FileLock lock(*file_lock_);
  if (!lock.held()) return kPenLockTimeout;
  if (EnsureLoaded() != 0) return kPenNoData;
  int index = FindRecord(type);
  if (index < 0) {
    // A new type is appended as a zeroed record with only its type byte set, so its recipient
    // count starts at zero.
    if (count_ >= kCfgMaxRecords) return kPenFailed;
    index = static_cast<int>(count_++);
    records_[index] = {};
    records_[index][kCrType] = static_cast<uint8_t>(type);
  }
  std::memcpy(&records_[index][kCrSettings], in, SettingsSize(type));
  // After a failed write the image keeps the change, but loaded_ is cleared, so the next call
  // rereads the file instead of trusting the image.
  return Store() == 0 ? kPenOk : kPenFailed;
}

uint32_t HeraldConfig::QueryRecipients(uint32_t type, std::vector<uint8_t>* entries,
                                       uint32_t* count) {
  FileLock lock(*file_lock_);
  // Unlike the settings calls, a lock time-out or a load failure here answers kPenFailed.
  if (!lock.held()) return kPenFailed;
  if (EnsureLoaded() != 0) return kPenFailed;
  entries->clear();
  *count = 0;
  int index = FindRecord(type);
  // A type without stored settings has no recipients: kPenOk with an empty list and a count of
  // zero.
  if (index < 0) return kPenOk;
  const CfgRecord& record = records_[index];
  // Parse caps this count at kMaxRecipients and StoreRecipients never stores more, so n slots
  // always fit in the record.
  uint32_t n = LoadU32(&record[kCrRecipientCount]);
  const size_t entry = EntrySize(type);
  entries->resize(n * entry);
  for (uint32_t i = 0; i < n; ++i) {
    // Slots sit kCrSlotSize apart, but only EntrySize(type) bytes of each are copied, packing the
    // entries end to end: pager entries of 85 bytes land at 0, 85, 170.
    std::memcpy(entries->data() + i * entry, &record[kCrRecipients + i * kCrSlotSize], entry);
  }
  *count = n;
  return kPenOk;
}

uint32_t HeraldConfig::StoreRecipients(uint32_t type, const uint8_t* entries, uint32_t count) {
  // Checked before the lock, so an oversized count is refused without touching the file.
  if (count > kMaxRecipients) return kPenBadType;
  FileLock lock(*file_lock_);
  if (!lock.held()) return kPenFailed;
  if (EnsureLoaded() != 0) return kPenFailed;
  int index = FindRecord(type);
  // Recipients need the type's settings stored first; without its record the answer is kPenNoData.
  if (index < 0) return kPenNoData;
  CfgRecord& record = records_[index];
  const size_t entry = EntrySize(type);
  // Every slot is cleared first, so entries left over from a longer earlier list are not written
  // back.
  std::memset(&record[kCrRecipients], 0, kMaxRecipients * kCrSlotSize);
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(&record[kCrRecipients + i * kCrSlotSize], entries + i * entry, entry);
  }
  StoreU32(&record[kCrRecipientCount], count);
  return Store() == 0 ? kPenOk : kPenFailed;
}

}  // namespace vmr::notify
