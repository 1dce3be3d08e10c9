// What the create-array wizard, the spare dialogs and the expand dialog read from the
// configuration document, taken once when the window opens (and again when the
// configuration changes under it): each adapter's limits and abilities, its free
// drives and its arrays. The models below decide only from these facts, so tests can
// state an adapter as a table row.
//
// What a caller may rely on: drives and arrays are named by element number; `object`
// pointers are the document's (not owned) and are null in facts that a test made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/config/objects/ui_adapter.h"
#include "console/config/wizard/raid_levels.h"

namespace vmr::console::config {

class CScDoc;
class RUIArray;
class RUIScsi;

struct DriveFacts {
  int32_t element = 0;
  uint32_t capacity_blocks = 0;  // 512-byte blocks
  std::string location;          // "Channel A, SCSI ID 3"
  std::string vendor;
  std::string product;
  std::string revision;
  const RUIScsi* object = nullptr;
  uint32_t SizeMb() const { return capacity_blocks >> 11; }
};

struct ArrayFacts {
  int32_t element = 0;
  std::string name;
  uint32_t raid_type = 0;
  uint32_t member_count = 0;
  uint32_t member_size_mb = 0;
  uint32_t member_blocks = 0;  // 512-byte blocks of each member
  uint32_t capacity_mb = 0;
  uint32_t lun = 0;
  int dedicated_spares = 0;
  bool takes_dedicated_spare = false;
  bool can_expand = false;
  std::vector<DriveFacts> members;  // member drives (not its spares), in link order
  RUIArray* object = nullptr;
};

struct AdapterFacts {
  int32_t element = 0;
  std::string text;  // the display text of the controller lists
  uint32_t raid_levels = 0;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  uint32_t migration = 0;
  std::array<int, 9> max_by_code{};  // by type code, as the adapter gives it (0: none)
  int max_members_per_array = 16;
  int max_dedicated_spares = 0;
  int max_arrays = 0;
  uint16_t min_stripe_kb = 0;
  uint16_t max_stripe_kb = 0;
  uint32_t available_cache_blocks = 0;
  int pool_spares = 0;
  bool can_create_array = false;
  bool can_pool_spare = false;
  bool can_dedicated_spare = false;
  std::vector<LunItem> free_luns;
  std::vector<LunItem> used_luns;
  std::vector<DriveFacts> free_drives;
  std::vector<ArrayFacts> arrays;
  RUIAdapter* object = nullptr;

  AdapterLimits Limits() const;
  const DriveFacts* FindDrive(int32_t element) const;
  const ArrayFacts* FindArray(int32_t element) const;
};

struct ConfigFacts {
  std::vector<AdapterFacts> adapters;  // every adapter of the document, in list order
  int array_count = 0;                 // arrays of the whole document
  int device_count = 0;                // SCSI devices of the whole document
  std::vector<uint32_t> array_luns;    // every array's LUN, in list order
};

// Reads the facts from the document's objects (each refreshed first).
ConfigFacts CollectFacts(CScDoc& doc);

// One drive line of the wizard's lists: location, capacity and "vendor - product",
// joined by tabs.
std::string DriveLine(const DriveFacts& drive);

}  // namespace vmr::console::config
