// The expand-and-migrate dialog without a screen: the free drives of the array's
// adapter, the drives chosen for adding, the RAID levels the array may have
// afterwards (its own for an expansion, RAID 5 or RAID 0/1 for a migration), and the
// target's member count and capacity. The caller sends the expansion.
//
// What a caller may rely on: `Choose` is told of every selection change (mouse or
// keyboard), so the target always reflects the drives that would be sent. Only free
// drives at least as large as the array's members are offered (a smaller one would
// cut every member down to its size); `SmallerDrivesNote` says why others are missing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "api/service_records.h"
#include "console/config/wizard/create_array_wizard.h"
#include "console/config/views/object_commands.h"
#include "console/config/wizard/wizard_facts.h"

namespace vmr::console::config {

using ScheduleBytes = std::array<uint8_t, api::job::kScheduleSize>;
// The flags word of a new expansion's schedule (it runs at once).
inline constexpr uint32_t kExpandScheduleFlags = 2112;

class ExpandMigrateModel {
 public:
  ExpandMigrateModel(const AdapterFacts& adapter, const ArrayFacts& array);

  // The free drives of the adapter that can join the array, in the adapter's order.
  const std::vector<DriveFacts>& Drives() const { return drives_; }
  // Why free drives of the adapter are not offered; empty when every one is.
  std::string SmallerDrivesNote() const;
  const ArrayFacts& Array() const { return array_; }
  // The drives selected in the list, in list order.
  void Choose(const std::vector<int32_t>& selected);
  const std::vector<int32_t>& Chosen() const { return chosen_; }

  // The target list: rows of the RAID table, and the selected entry (-1: none).
  const std::vector<int>& Targets() const { return targets_; }
  int Selected() const { return selected_; }
  void SelectTarget(int index);
  uint32_t TargetType() const { return target_type_; }
  uint32_t TargetMembers() const { return static_cast<uint32_t>(array_.member_count + chosen_.size()); }
  uint32_t TargetCapacityMb() const;

  // The schedule part of the job (the scheduler dialog may replace it).
  ScheduleBytes& Schedule() { return schedule_; }
  const ScheduleBytes& Schedule() const { return schedule_; }
  // "&Scheduler...": `schedule` edits a new expansion job of the array (its name as
  // the target) that carries this schedule part; the edited part is kept only when
  // it answers true. False without a hook or when cancelled.
  bool EditSchedule(const ScheduleJob& schedule);

  // OK: a message without a target or with more drives than the request holds.
  Message Ok() const;

 private:
  void BuildTargets();

  AdapterFacts adapter_;
  ArrayFacts array_;
  std::vector<DriveFacts> drives_;
  size_t smaller_drives_ = 0;
  std::vector<int32_t> chosen_;
  std::vector<int> targets_;
  int selected_ = -1;
  uint32_t target_type_ = 0;
  ScheduleBytes schedule_{};
};

}  // namespace vmr::console::config
