/*
 * Builds plain snapshots of the configuration document for the wizard models. CollectFacts
 * refreshes every object of every document list, then turns each adapter object into an
 * AdapterFacts. Each AdapterFacts copies the adapter's free drives and its arrays, together with
 * each array's member drives, and counts its pool spares. Every fact keeps a non-owning pointer
 * back to the object it came from, so it is only meaningful while the document keeps that object.
 * The lookup methods search the copied vectors linearly by element number.
 */
#include "console/config/wizard/wizard_facts.h"

#include "api/component_record.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace ad = api::comp::adapter;

// Pairs the single-drive RAID 0 bit of the second feature word with the per-type member maximums
// copied from the adapter.
AdapterLimits AdapterFacts::Limits() const {
  AdapterLimits l;
  l.single_drive = (flags2 & api::comp::kAf2SingleDriveRaid0) != 0;
  l.max_by_code = max_by_code;
  return l;
}

// Searches free drives only, so an array's member drive is not found here; the returned pointer
// points into free_drives and is invalidated if that vector reallocates.
const DriveFacts* AdapterFacts::FindDrive(int32_t element) const {
  for (const DriveFacts& d : free_drives)
    if (d.element == element) return &d;
  return nullptr;
}

// Linear search by element number over the copied arrays; nullptr when none matches.
const ArrayFacts* AdapterFacts::FindArray(int32_t element) const {
  for (const ArrayFacts& a : arrays)
    if (a.element == element) return &a;
  return nullptr;
}

// Capacity goes through SizeMb, which truncates to whole MB: a drive of 4194303 blocks shows 2047.
std::string DriveLine(const DriveFacts& d) {
  const std::string size = Format(std::string(ConsoleString(kCfgMbFormat)).c_str(),
                                  static_cast<int>(d.SizeMb()));
  return d.location + "\t" + size + "\t" + d.vendor + " - " + d.product;
}

namespace {

DriveFacts FactsOf(RUIScsi& d) {
  DriveFacts f;
  f.element = d.GetKey().Element();
  f.capacity_blocks = d.CapacityBlocks();
  f.location = d.ShortLocationText();
  f.vendor = d.Vendor();
  f.product = d.Product();
  f.revision = d.Revision();
  f.object = &d;
  return f;
}

ArrayFacts FactsOf(RUIArray& a) {
  ArrayFacts f;
  f.element = a.GetKey().Element();
  f.name = a.Name();
  f.raid_type = a.RaidType();
  const BoundedCount count = a.MemberCount();
  // An unknown member count is stored as 0, so it cannot be told apart from an array with no
  // members.
  f.member_count = count.known ? count.value : 0;
  f.member_size_mb = a.MemberSizeMb();
  f.member_blocks = a.MemberBlocks();
  f.capacity_mb = a.CapacityMb();
  f.lun = a.OrderNumber();
  f.dedicated_spares = a.DedicatedSpareCount();
  f.takes_dedicated_spare = a.CanTakeDedicatedSpare();
  f.can_expand = a.CanExpand();
  std::vector<RUIScsi*> members;
  a.CollectChildren(members);
  // Member drives are copied in the order CollectChildren gives them.
  for (RUIScsi* d : members) f.members.push_back(FactsOf(*d));
  f.object = &a;
  return f;
}

AdapterFacts FactsOf(RUIAdapter& a) {
  AdapterFacts f;
  const RElement* e = a.Element();
  // An adapter without an element gets a default RecordView, so the record-based fields below are
  // read from that empty view.
  const RecordView r = e ? RecordView(e->Record().data(), e->Record().size()) : RecordView();
  f.element = a.GetKey().Element();
  RUIDisplayInfo row;
  // text stays empty when the adapter has no display row.
  if (a.GetDisplayRow(row)) f.text = row.tree_label;
  f.raid_levels = a.GetRaidLevels();
  f.flags = a.GetFeatureFlags();
  f.flags2 = a.GetFeatureFlags2();
  f.migration = r.U32(ad::kMigrationOptions);
  // Only type codes 1 and 3 to 8 are asked; entries 0 and 2 of max_by_code stay 0, which the
  // header reads as none.
  for (uint32_t code : {1u, 3u, 4u, 5u, 6u, 7u, 8u}) f.max_by_code[code] = a.GetMaxMembers(code);
  f.max_members_per_array = r.U8(ad::kMaxDrivesPerArray);
  f.max_dedicated_spares = a.MaxDedicatedSpares();
  f.max_arrays = a.MaxArraysPerModel();
  f.min_stripe_kb = r.U16(ad::kMinStripeKb);
  f.max_stripe_kb = r.U16(ad::kMaxStripeKb);
  // The blocks an array may be given are the record's own (not the KB the adapter's
  // pages show): the service counts an array's assigned blocks against them.
  f.available_cache_blocks = a.GetUnusedCacheBlocks();
  f.can_create_array = a.CanCreateArray();
  f.can_pool_spare = a.CanCreatePoolSpare();
  f.can_dedicated_spare = a.CanCreateDedicatedSpare();
  a.GetFreeLuns(f.free_luns);
  a.GetUsedLuns(f.used_luns);
  std::vector<RUIScsi*> drives;
  a.GetAvailableDevices(drives);
  for (RUIScsi* d : drives) f.free_drives.push_back(FactsOf(*d));
  std::vector<RUIArray*> arrays;
  a.GetArrays(arrays);
  for (RUIArray* x : arrays) f.arrays.push_back(FactsOf(*x));
  std::vector<RUISpare*> spares;
  a.GetSpares(spares);
  // Only spares that are not dedicated count as pool spares; dedicated ones appear per array
  // through DedicatedSpareCount.
  for (RUISpare* s : spares) f.pool_spares += s->IsDedicated() ? 0 : 1;
  f.object = &a;
  return f;
}

}  // namespace

// Every list is refreshed before any fact is read, so adapters, arrays and device counts all
// reflect the same pass of refreshes.
ConfigFacts CollectFacts(CScDoc& doc) {
  for (int kind = 0; kind < kDocKinds; ++kind)
    for (const auto& o : doc.List(static_cast<DocKind>(kind)).Objects()) o->Refresh();
  ConfigFacts facts;
  for (const auto& o : doc.List(kDocAdapters).Objects())
    if (auto* a = o->As<RUIAdapter>()) facts.adapters.push_back(FactsOf(*a));
  // array_count counts every entry of the arrays list, while array_luns takes only the entries
  // that are RUIArray objects, so the two can differ.
  facts.array_count = static_cast<int>(doc.List(kDocArrays).size());
  facts.device_count = static_cast<int>(doc.List(kDocDevices).CountDevices());
  for (const auto& o : doc.List(kDocArrays).Objects())
    if (auto* a = o->As<RUIArray>()) facts.array_luns.push_back(a->OrderNumber());
  return facts;
}

}  // namespace vmr::console::config
