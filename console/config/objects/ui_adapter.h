// The data object of one host adapter: its display row, and the place where the
// adapter's abilities are decoded (RAID levels, spare kinds, member and array limits,
// cache and battery figures, capability sentences, LUN lists). The array, device and
// spare objects of the same window ask their adapter (GetAdapter) for these limits
// before they enable a command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

class RUIArray;
class RUIEncl;
class RUIScsi;
class RUISpare;

// What the adapter's Description and Battery pages show.
struct AdapterDescription {
  std::string server_name;
  std::string state;
  std::string model;
  uint16_t description1 = 0;
  uint16_t description2 = 0;
  std::string bus;
  uint32_t channels = 0;
  uint8_t pci_bus = 0;
  uint32_t min_stripe_kb = 0;
  uint32_t max_stripe_kb = 0;
  std::string battery_state;
  std::string voltage;
  std::string percent_text;
  int percent = -1;
  std::string serial;
  std::string pair_serial;
  std::string cache;
  std::string ident_text;
  int32_t picture = 0;
  uint32_t first_value = 0;
};

// One entry of a LUN list.
struct LunItem {
  int16_t number = 0;
  std::string text;
  bool operator==(const LunItem&) const = default;
};

// Pictures of the adapter's tree item and pages.
enum AdapterPicture : int32_t {
  kPicAdapter = 168,
  kPicAdapterDown = 169,
  kPicAdapterRescanning = 171,
  kPicBridge = 179,
  kPicBridgeDown = 180,
  kPicBridgeRescanning = 182,
  kPicBridgePaired = 227,
  kPicBridgePairedRescanning = 228,
  kPicAdapterPage = 512,
  kPicBridgePage = 513,
};

class RUIAdapter : public RUIData {
 public:
  static constexpr UIClass kClass = UIClass::kAdapter;
  // Fetches the element at once.
  explicit RUIAdapter(const RElementKey& key);

  void Refresh() override;
  // Element notifications are ignored: the views refresh the object when told.
  void Update(RSubject*, uint32_t, void*) override {}
  bool GetDisplayRow(RUIDisplayInfo& row) override;
  bool IsBridge() const override { return bridge_; }
  RUIAdapter* GetAdapter() const override { return const_cast<RUIAdapter*>(this); }
  bool HasAdapterFlag12() const override;
  bool CanOptimizeCache() const override;
  bool GetTypeAndId(int* type, int* id) const override;
  bool RefreshIfPresent() override;
  int CompareTo(const RUIData* other) const override;

  // ---- The record. ----
  uint32_t GetRaidLevels() const;
  uint8_t GetBusNumber() const;
  uint32_t GetFeatureFlags() const;
  uint32_t GetFeatureFlags2() const;
  uint32_t GetTotalCache() const;   // KB
  uint32_t GetUnusedCache() const;  // KB; 0 without record
  uint32_t GetUnusedCacheBlocks() const;  // blocks of 4 KB, as the record has them
  const std::string& GetModelName() const;
  // By the create wizard's RAID type code: 3 (RAID 1) is 2 always, unknown codes 16.
  int GetMaxMembers(int type_code) const;
  // Kind 1 (pool): 1 when offered; kind 3 (dedicated): 2 when offered; else 0.
  int SupportsSpareKind(int kind) const;
  std::string GetSerialNumber() const;
  std::string GetPairSerialNumber() const;
  uint8_t MaxPauseUnits() const;
  uint8_t MaxArraysPerModel() const;
  uint8_t MaxDedicatedSpares() const;
  bool Rescanning() const;
  bool Down() const;

  // ---- Collections: the caller's list is emptied first; true when non-empty. ----
  bool GetDevices(std::vector<RUIScsi*>& out) const;
  bool GetArrays(std::vector<RUIArray*>& out) const;
  bool GetSpares(std::vector<RUISpare*>& out) const;
  bool GetEnclosures(std::vector<RUIEncl*>& out) const;
  bool GetAvailableDevices(std::vector<RUIScsi*>& out) const;

  // ---- Tests. ----
  bool AnyArrayBusy() const;
  bool CanCreateArray() const;
  bool CanCreatePoolSpare() const;
  bool CanCreateDedicatedSpare() const;
  bool CanCreateSpare() const { return CanCreatePoolSpare() || CanCreateDedicatedSpare(); }
  int GetFreePoolSpareSlots() const;
  // Total minus unused minus every array's cache, KB (negative when the figures
  // disagree).
  int64_t GetInternalCache() const;

  // Sets the adapter's cache mode (CacheMode, low 8 bits) with the cache-bias command.
  bool SetCacheBias(uint32_t value);

  // ---- LUN lists (only with flags-2 bit 9 or 10; else false and nothing added).
  // Lists stay sorted by number. ----
  bool GetUsedLuns(std::vector<LunItem>& list) const;
  bool GetFreeLuns(std::vector<LunItem>& list) const;
  bool GetLunList(std::vector<LunItem>& list) const;

  bool GetDescription(AdapterDescription& out) const;
  // The capability sentences of the Capabilities page, in their order.
  void GetCapabilities(std::vector<std::string>& out) const;
  // "rescanning", "Down" or "OK".
  std::string StateText() const;

  void SetPair(int number, RUIAdapter* partner) {
    pair_number_ = number;
    partner_ = partner;
  }
  int PairNumber() const { return pair_number_; }
  RUIAdapter* Partner() const { return partner_; }
  int32_t Picture() const { return picture_; }

 private:
  void Decode();

  bool bridge_ = false;
  std::string model_;
  int32_t picture_ = 0;
  int pair_number_ = 0;
  RUIAdapter* partner_ = nullptr;
};

// Adapters hold at most this many channels (the channel number is a byte).
inline constexpr uint32_t kMaxChannels = 256;

}  // namespace vmr::console::config
