// The data object of one array (or volume set): its status, RAID-type and utility
// texts, the commands its present state allows (the command mask and one test per
// menu item), its cache settings, and the array commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/config/objects/ui_data.h"
#include "console/config/performance/cache_settings.h"

namespace vmr::console::config {

class RUIScsi;
class RUISpare;

enum ArrayPicture : int32_t {
  kPicArrayOk = 173,
  kPicArrayOfflineDown = 174,
  kPicArrayTrouble = 175,
  kPicArrayBusy = 176,
  kPicArrayNew = 177,
  kPicArrayCritical = 178,
  kPicArrayPage = 516,
};

// How an array looks, from its record's fields: its picture and status text ("Fault
// tolerant", "Critical", "Offline, one or more down drives", "Utility Running"...).
struct ArrayLook {
  int32_t picture = 0;
  const char* status = "";
};
ArrayLook LookOfArray(uint32_t state, uint32_t offline_reason, uint32_t kind, uint32_t utility,
                      bool paused);
// True for the utility codes of a job that runs on the array.
bool UtilityCodeRunning(uint32_t utility);

// Bits of the command mask.
enum ArrayCommand : uint16_t {
  kCmdDelete = 0x1,
  kCmdVerify = 0x2,
  kCmdReconstruct = 0x4,
  kCmdForceSpare = 0x8,
  kCmdReactivate = 0x10,
  kCmdBlink = 0x20,
  kCmdLun = 0x40,
  kCmdInitialize = 0x80,
  kCmdRename = 0x100,
  kCmdPauseIo = 0x200,
  kCmdDedicatedSpare = 0x400,
  kCmdDedicatedSpare2 = 0x800,
  kCmdOptimize = 0x1000,
  kCmdAdjustableCache = 0x2000,
  kCmdUnused4000 = 0x4000,
  kCmdExpand = 0x8000,
};

// What the array's Status and Description pages show.
struct ArrayInformation {
  std::string server_name;
  std::string name;
  std::string status;
  std::string adapter_model;
  std::string raid_type;
  std::string member_count;  // "Unknown" when the record names more than an array holds
  std::string capacity;
  std::string member_size;
  std::string stripe;
  uint32_t order = 0;
  int dedicated_spares = 0;  // usable ones, as for force-spare
  int pool_spares = 0;
  std::string created;
  std::string last_verify;
  std::string last_reconstruct;
  bool partitions = false;
  bool partitions_known = false;
  std::string partitions_text;
  std::string known_text;
  std::string cache_state;
  std::string setting_name;
  std::string utility;
  std::vector<std::string> member_lines;
  int32_t picture = 0;
};

// Arrays hold at most this many members (a create request counts them in a byte).
inline constexpr uint32_t kMaxArrayMembers = 255;

class RUIArray : public RUIData {
 public:
  static constexpr UIClass kClass = UIClass::kArray;
  // Fetches the element at once (and decodes its status; commands wait for Refresh).
  explicit RUIArray(const RElementKey& key);

  void Refresh() override;
  bool GetDisplayRow(RUIDisplayInfo& row) override;
  // The number of dedicated spares among the children.
  int GetChildCount() const override;
  // 14 reloads the cache settings; 13 is ignored; 0x10600 and 0x10700 refresh.
  void Update(RSubject* subject, uint32_t code, void* data) override;
  RUIAdapter* GetAdapter() const override;
  bool PauseIO(const PauseRequest* request) override;
  bool CanOptimizeCache() const override;
  bool GetCacheSettings(RCacheSettings& out) override;
  bool CanPauseIO() const override;
  bool GetTypeAndId(int* type, int* id) const override;
  int CompareTo(const RUIData* other) const override;

  uint16_t GetCommandMask() const;
  bool CanDelete() const;
  bool CanVerify() const;
  bool CanBlink() const;
  bool CanRename() const;
  bool CanReconstruct() const;
  bool CanForceSpare() const;
  bool CanUseSpare(const RUISpare* spare) const;
  bool CanReactivate() const;
  bool CanInitialize() const;
  bool CanMakeFirstVirtual() const;
  bool CanChangeLun() const;
  bool CanTakeDedicatedSpare() const;
  bool IsCacheAdjustable() const;
  bool CanExpand() const;
  bool CanCheckPartition() const;
  bool IsFaultTolerantIdle() const;
  bool IsBusyOrPaused() const;
  bool UtilityRunning() const;
  bool Paused() const;
  // The array was not shut down properly before the server restarted.
  bool NotShutDownProperly() const;
  // Asks the server for the partition state again; false (flags kept) when the
  // adapter has no partition check or the server does not answer.
  bool CheckPartition();

  // ---- Commands (each answers the command's success). ----
  bool DownDrive(const RUIScsi* device);
  bool Reconstruct(JobRequest& request);
  bool Initialize();
  bool Reactivate();
  bool ExpandMigrate(uint32_t new_type, const std::vector<const RUIScsi*>& new_members);
  // The same with the job's 56 schedule bytes (null: none).
  bool ExpandMigrate(uint32_t new_type, const std::vector<const RUIScsi*>& new_members,
                     const uint8_t* schedule);
  bool SetCacheSettings(const RCacheSettings* settings);
  void ReloadCacheSettings();
  uint32_t GetCacheKB() const;
  bool HasCacheSettings() const { return cache_ != nullptr; }

  bool GetInformation(ArrayInformation& out) const;

  // ---- The record. ----
  const std::string& Name() const { return name_; }
  const std::string& StatusText() const { return status_; }
  int32_t Picture() const { return picture_; }
  uint32_t RaidType() const;
  uint32_t State() const;
  uint32_t OfflineReason() const;
  uint32_t Utility() const;
  uint32_t OrderNumber() const;
  uint32_t CapacityMb() const;
  uint32_t MemberSizeMb() const;
  uint32_t MemberBlocks() const;  // 512-byte blocks of each member
  uint32_t StripeKb() const;
  uint32_t ArrayKind() const;
  BoundedCount MemberCount() const;
  bool MembersMissing() const;
  int DedicatedSpareCount() const { return dedicated_spares_; }
  uint32_t PartitionFlags() const { return partition_flags_; }
  std::string PartitionText() const;

 private:
  void Decode();
  bool UsableSpare(const RUISpare* spare) const;

  std::string status_;
  std::string name_;
  int32_t picture_ = 0;
  int dedicated_spares_ = 0;
  uint32_t partition_flags_ = 0;
  std::unique_ptr<RCacheSettings> cache_;
  uint32_t cache_amount_ = 0;
};

}  // namespace vmr::console::config
