/*
 * Models the expand-or-migrate dialog. From the adapter's free drives and the array's facts, it
 * keeps the drives large enough to join, the drives chosen among them, the RAID levels the array
 * can become with the one selected, and the schedule bytes sent with the job. Choose rebuilds the
 * target list and preselects a level to fit the new member count. SelectTarget changes the
 * selection, and TargetCapacityMb and Ok read the result.
 */
#include "console/config/dialogs/expand_migrate.h"

#include <algorithm>

#include "api/component_record.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"

namespace vmr::console::config {

using namespace api::comp;

ExpandMigrateModel::ExpandMigrateModel(const AdapterFacts& adapter, const ArrayFacts& array)
    : adapter_(adapter), array_(array) {
  for (const DriveFacts& d : adapter_.free_drives) {
    // A drive is eligible when it holds at least the array's member blocks; smaller drives are
    // only counted, for SmallerDrivesNote.
    if (d.capacity_blocks >= array_.member_blocks) drives_.push_back(d);
    else ++smaller_drives_;
  }
  // A new expansion runs at once: its flags word, and 0 for the period and times.
  platform::StoreU32(schedule_.data() + (api::job::kFlags - api::job::kSchedule), kExpandScheduleFlags);
  // Choosing no drives builds the first target list.
  Choose({});
}

bool ExpandMigrateModel::EditSchedule(const ScheduleJob& schedule) {
  if (!schedule) return false;
  namespace jr = api::job_request;
  JobRequest job{};
  job[jr::kKind] = api::kJobExpand;
  std::copy(schedule_.begin(), schedule_.end(), job.begin() + jr::kSchedule);
  platform::StoreU32(job.data() + jr::kParams + api::job_param::kTarget, static_cast<uint32_t>(array_.element));
  // The job starts from the current schedule and names the array as its target. The callback may
  // edit it, and only when the callback succeeds are the schedule bytes copied back.
  if (!schedule(array_.name, api::kJobExpand, job)) return false;
  std::copy_n(job.begin() + jr::kSchedule, schedule_.size(), schedule_.begin());
  return true;
}

std::string ExpandMigrateModel::SmallerDrivesNote() const {
  if (smaller_drives_ == 0) return std::string();
  return FormatConsoleString(kCfgSmallerDrivesLeftOut, static_cast<long>(array_.member_size_mb));
}

void ExpandMigrateModel::Choose(const std::vector<int32_t>& selected) {
  chosen_.clear();
  for (const DriveFacts& d : drives_)
    if (std::find(selected.begin(), selected.end(), d.element) != selected.end()) chosen_.push_back(d.element);
  BuildTargets();
}

void ExpandMigrateModel::BuildTargets() {
  targets_.clear();
  selected_ = -1;
  target_type_ = 0;
  const int n = static_cast<int>(TargetMembers());
  const int current = RowOfKnownTypeCode(array_.raid_type);
  const uint32_t migration =
      array_.raid_type == kRaid0 || array_.raid_type == kRaid1 ? adapter_.migration : 0;
  const AdapterLimits limits = adapter_.Limits();
  bool has_current = false;
  for (int row = 0; row < kRaidRows; ++row) {
    // A row must be a level the adapter offers and must accept n members under its expansion
    // limit.
    if (!(adapter_.raid_levels & RaidLevelAt(row).mask) || !ExpandLimit(row, limits).Allows(n)) continue;
    // The array's own level remains a target, except for RAID 1; a volume set remains one only
    // when the adapter flags volumes as expandable.
    if (row == current && row != kRowRaid1 &&
        (row != kRowVolume || (adapter_.flags2 & kAf2VolumesExpandable))) {
      targets_.push_back(row);
      has_current = true;
    } else if (array_.raid_type == kRaid0 && row == kRowRaid5 && (migration & 0x1)) {
      targets_.push_back(row);
    } else if (array_.raid_type == kRaid1 && row == kRowRaid01 && (migration & 0x2)) {
      targets_.push_back(row);
    }
  }
  if (targets_.empty()) return;
  auto index_of = [&](int row) {
    auto it = std::find(targets_.begin(), targets_.end(), row);
    return it == targets_.end() ? -1 : static_cast<int>(it - targets_.begin());
  };
  auto first_of = [&](std::initializer_list<int> rows) {
    for (int r : rows)
      if (index_of(r) >= 0) return index_of(r);
    return -1;
  };
  int pick;
  // When the current level is among the targets, the last target is taken. Otherwise the pick goes
  // by member count: 3 members prefer RAID 5, then RAID 0; 4 members prefer RAID 5, RAID 0+1, then
  // RAID 0. When none is found, -1 leaves no selection.
  if (has_current) pick = static_cast<int>(targets_.size()) - 1;
  else if (n == 1) pick = first_of({kRowRaid0});
  else if (n == 2) pick = first_of({kRowRaid0, kRowRaid1});
  else if (n % 2 == 1) pick = first_of({kRowRaid5, kRowRaid0});
  else pick = first_of({kRowRaid5, kRowRaid01, kRowRaid0});
  SelectTarget(pick);
}

void ExpandMigrateModel::SelectTarget(int index) {
  // Any index out of range, -1 included, clears the selection and sets target type 0.
  selected_ = index >= 0 && index < static_cast<int>(targets_.size()) ? index : -1;
  target_type_ = selected_ < 0 ? 0 : RaidLevelAt(targets_[selected_]).type_code;
}

uint32_t ExpandMigrateModel::TargetCapacityMb() const {
  // The same type on the same members is the array as it stands: its own capacity,
  // not one worked out again from a rounded member size.
  if (chosen_.empty() && target_type_ == array_.raid_type) return array_.capacity_mb;
  const uint32_t n = TargetMembers();
  const uint32_t m = array_.member_size_mb;
  // Worked example with 4 members of 1000 MB: RAID 0 gives 4000, RAID 1 or 0+1 gives 2000 (odd
  // counts round down), and RAID 3, 4 or 5 gives 3000.
  switch (target_type_) {
    case kRaid0: return n * m;
    case kRaid1:
    case kRaid01: return (n >> 1) * m;
    case kRaid3:
    case kRaid4:
    case kRaid5: return (n - 1) * m;
    case kVolumeSet: {
      uint32_t total = array_.capacity_mb;
      // A volume set adds each chosen drive's size to the array's capacity; an id the adapter no
      // longer lists adds nothing.
      for (int32_t e : chosen_)
        if (const DriveFacts* d = adapter_.FindDrive(e)) total += d->SizeMb();
      return total;
    }
    default: return 0;
  }
}

Message ExpandMigrateModel::Ok() const {
  if (selected_ < 0) return MakeMessage(kCfgNoTargetLevel);
  // The number of new members is capped at the job's limit, which the message names.
  if (chosen_.size() > api::job_param::kMaxNewMembers)
    return MakeMessage(kCfgTooManyElements, static_cast<int>(api::job_param::kMaxNewMembers));
  return {};
}

}  // namespace vmr::console::config
