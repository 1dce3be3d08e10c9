// The object commands of the configuration window that need no dialog of their own:
// they ask their question through the console's question box, send through the
// object or straight to the document's server, and keep the document's command
// bracket as each command wants it (opened before the first question or send, closed
// on every path; the commands marked "no bracket" open none and ask nothing that a
// reload could outlive: every question that precedes a send is asked inside one).
//
// What a caller may rely on: after a command that opened the bracket returns, the
// document may have been rebuilt (a configuration change seen meanwhile), so the
// object passed in must not be used again. A null object runs nothing (false).
//
// Jobs (verify, reconstruct, test spares, battery recondition) take their 56 schedule
// bytes from a ScheduleJob when one is given; without one they run at once at medium
// priority, as a new job of the scheduling dialog does when it is left as it opens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

class CScDoc;
class RUIAdapter;
class RUIArray;
class RUIScsi;
class RUISpare;

// Edits the schedule of a new job of `kind` for the named target (empty: the spares)
// in `request`; false when cancelled.
using ScheduleJob = std::function<bool(const std::string& target, uint8_t kind, JobRequest& request)>;

// A new job's request: its kind, target and, unless `schedule` edits them, the
// schedule of a job that runs at once (medium priority). False when cancelled.
bool PrepareJob(JobRequest& request, uint8_t kind, int32_t target, const std::string& target_name,
                const ScheduleJob& schedule);

// ---- Arrays. ----
// No bracket: the partition state read again, shown in one message box.
bool RunArrayCheckPartition(RUIArray* array);
// With partitions: 61371 and the document rebuilds; else Yes to 61351 starts it.
bool RunArrayInitialize(CScDoc& doc, RUIArray* array);
// 61359 first for an array not shut down properly; then the schedule, 61360, code 9.
bool RunArrayVerify(CScDoc& doc, RUIArray* array, const ScheduleJob& schedule);
// 61375 first for an array not shut down properly; then the schedule, 61352, code 10.
bool RunArrayReconstruct(CScDoc& doc, RUIArray* array, const ScheduleJob& schedule);
// Yes to 61364 sends LUN 255 (code 43).
bool RunMakeFirstVirtual(CScDoc& doc, RUIArray* array);
// Starts blinking; only when that worked: 639, then stops it.
bool RunArrayBlink(CScDoc& doc, RUIArray* array);
// Yes to 61407 reactivates, unless the configuration changed meanwhile.
bool RunArrayReactivate(CScDoc& doc, RUIArray* array);
// With partitions known to the system: 61371, nothing sent, no bracket. Else Yes to
// 61369 (after 61370 when there are partitions the system does not know) sends code 5.
bool RunArrayDelete(CScDoc& doc, RUIArray* array);

// ---- Spares. ----
// Starts blinking its drive; only when that worked: 61391, then stops it.
bool RunSpareBlink(CScDoc& doc, RUISpare* spare);
// The schedule titled 61389, Yes to 61390: tests every spare (code 8).
bool RunTestSpares(CScDoc& doc, RUISpare* spare, const ScheduleJob& schedule);
// Yes to 61392 deletes the spare (code 7 or 42).
bool RunSpareDelete(CScDoc& doc, RUISpare* spare);

// ---- Devices and adapters. ----
bool RunDeviceBlink(CScDoc& doc, RUIScsi* device);
// No bracket.
bool RunDeviceCheckPartition(RUIScsi* device);
// Yes to 61293 takes the drive down, unless the configuration changed meanwhile.
bool RunDownDrive(CScDoc& doc, RUIScsi* device);
// After Battery Management asked for a recondition: the schedule, then code 63.
bool RunBatteryRecondition(CScDoc& doc, RUIAdapter* adapter, const ScheduleJob& schedule);

// "Create Array" while an adapter of the document can create an array, "Create
// Spare" while one can create a spare; every other command of the server menu always.
bool ServerCommandEnabled(const CScDoc& doc, uint32_t command);

}  // namespace vmr::console::config
