// "herald.cfg": the notification manager's settings and recipients, at most one
// record per type, every byte stored XOR 0x3C, and the in-memory image of it.
//
// Every operation holds the machine's named mutex "FileIOControlMutex" (so processes
// that load the manager never interleave) and works on the image, which is loaded at
// first use and loaded again whenever the file was replaced by someone else since.
// A missing or empty file holds nothing yet; the first change writes it. A file
// that is not exactly what was written (a wrong signature, size, reserved byte or
// record count, shorter or longer than its header says, a pipe, a device, a folder)
// is refused and left as it is: every operation fails (as when the file cannot be
// read) and tries the load again, nothing is ever written over it, and the event log
// says so once. Reading never writes. A record that claims more than 20 recipients
// keeps its settings and the 20 its slots hold. The file is always replaced whole (temporary file, fsync, rename)
// with mode 0600, since it holds a dial-up password. Results are the kPen* statuses
// of herald.h.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notify/pen_records.h"
#include "platform/sync_objects.h"

namespace vmr::notify {

// ---- File layout. ----
inline constexpr uint8_t kCfgScramble = 0x3C;
inline constexpr char kCfgSignature[] = "VMR.PEN.Configuration.Data";
inline constexpr size_t kCfgSignatureSize = 28;
inline constexpr size_t kCfgReserved = 30;      // u8, 0
inline constexpr size_t kCfgRecordCount = 31;   // u32, at most kCfgMaxRecords
inline constexpr size_t kCfgHeaderSize = 35;
inline constexpr uint32_t kCfgMaxRecords = 2;
// PenConfigRecord, 3012 bytes.
inline constexpr size_t kCfgRecordSize = 3012;
inline constexpr size_t kCrSettings = 0;        // 343: mail settings, or pager settings then 0
inline constexpr size_t kCrType = 343;          // u8: kPenTypeMail or kPenTypePager
inline constexpr size_t kCrRecipients = 344;    // 20 slots of kCrSlotSize
inline constexpr size_t kCrSlotSize = 133;
inline constexpr size_t kCrRecipientCount = 3004;  // u32, at most kMaxRecipients
inline constexpr size_t kCrSpare = 3008;        // u32, 0
using CfgRecord = std::array<uint8_t, kCfgRecordSize>;
// The longest file there can be: the header and every record.
inline constexpr size_t kCfgFileMax = kCfgHeaderSize + kCfgMaxRecords * kCfgRecordSize;

inline constexpr const char* kCfgFileName = "herald.cfg";
inline constexpr const char* kFileLockName = "FileIOControlMutex";

// Failures of the file layer; the operations below turn them into kPen* statuses.
inline constexpr uint32_t kCfgHeaderWriteFailed = 0xffd10000;
inline constexpr uint32_t kCfgOpenFailed = 0xffd10002;
inline constexpr uint32_t kCfgNoMemory = 0xffd10004;
inline constexpr uint32_t kCfgBadCount = 0xffd10005;
inline constexpr uint32_t kCfgNoFreeRecord = 0xffd10006;
inline constexpr uint32_t kCfgBadSignature = 0xffd10007;
inline constexpr uint32_t kCfgReadFailed = 0xffd10008;
inline constexpr uint32_t kCfgWriteFailed = 0xffd10009;

class HeraldConfig {
 public:
  // `path` is "herald.cfg" in the current directory unless a test names another.
  HeraldConfig(std::unique_ptr<platform::Mutex> file_lock, std::string path = kCfgFileName);

  // Settings of a type (343 or 68 bytes, the size for the type).
  uint32_t QuerySettings(uint32_t type, uint8_t* out);
  uint32_t StoreSettings(uint32_t type, const uint8_t* in);
  // Recipients of a type, kCrSlotSize-spaced slots copied as entries of
  // EntrySize(type) bytes each.
  uint32_t QueryRecipients(uint32_t type, std::vector<uint8_t>* entries, uint32_t* count);
  uint32_t StoreRecipients(uint32_t type, const uint8_t* entries, uint32_t count);

  static size_t SettingsSize(uint32_t type);
  static size_t EntrySize(uint32_t type);

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const Identity&) const = default;
  };

  // 0 when the image matches the file, else a file-layer code.
  uint32_t EnsureLoaded();
  uint32_t Load();
  // Takes the records of a whole file into the image; 0 or a file-layer code (the
  // image is left as it was then).
  uint32_t Parse(const std::string& file);
  // Writes the image's records; 0 or kCfgWriteFailed.
  uint32_t Store();
  // Replaces the file with `count` records of the image.
  uint32_t WriteFile(uint32_t count);
  bool FileIdentity(Identity* out) const;
  int FindRecord(uint32_t type) const;

  std::unique_ptr<platform::Mutex> file_lock_;
  std::string path_;
  bool loaded_ = false;
  Identity identity_;
  Identity reported_;  // the damaged file last written to the event log
  uint32_t count_ = 0;
  std::array<CfgRecord, kCfgMaxRecords> records_{};
};

}  // namespace vmr::notify
