// The service's message catalogues: every message an event of arraysvc names, with
// its plain-language text, and the installation of the four catalogue files
// ("<number> <text>" per line, arguments as %1 .. %9) into the service directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "api/service_records.h"

namespace vmr::arraysvc {

// Names one message: the catalogue as events name it and the number of its entry;
// MessageText(file, number) resolves it to its text.
struct MessageRef {
  std::string_view file;  // as events name it (upper case)
  uint32_t number;
};

namespace msg {
using api::kMsgFileFmm;
using api::kMsgFileVxmgr;
using api::kMsgFileZbus;
// Each constant below has an entry with the same number in the matching table of catalogue.cpp; a
// new constant needs a text there too, or MessageText returns empty for it.
inline constexpr MessageRef kTestEvent{kMsgFileVxmgr, 1};
// Its text takes two arguments, the old name as %1 and the new one as %2.
inline constexpr MessageRef kArrayRenamed{kMsgFileVxmgr, 6};
inline constexpr MessageRef kConfigChanged{kMsgFileVxmgr, 7};
// Drive texts take the channel as %1 and the SCSI ID as %2.
inline constexpr MessageRef kDriveFailed{kMsgFileVxmgr, 12};
inline constexpr MessageRef kArrayOffline{kMsgFileVxmgr, 14};
inline constexpr MessageRef kReconstructAborted{kMsgFileVxmgr, 16};
inline constexpr MessageRef kInitAborted{kMsgFileVxmgr, 17};
inline constexpr MessageRef kReconstructStarted{kMsgFileVxmgr, 18};
inline constexpr MessageRef kReconstructDone{kMsgFileVxmgr, 19};
inline constexpr MessageRef kReconstructFailed{kMsgFileVxmgr, 20};
inline constexpr MessageRef kVerifyStarted{kMsgFileVxmgr, 21};
inline constexpr MessageRef kVerifyDone{kMsgFileVxmgr, 22};
inline constexpr MessageRef kVerifyFailed{kMsgFileVxmgr, 23};
inline constexpr MessageRef kInitDone{kMsgFileVxmgr, 24};
inline constexpr MessageRef kInitFailed{kMsgFileVxmgr, 25};
inline constexpr MessageRef kDedicatedSpareDeleted{kMsgFileVxmgr, 27};
inline constexpr MessageRef kDedicatedSpareAdded{kMsgFileVxmgr, 28};
inline constexpr MessageRef kPoolSpareAdded{kMsgFileVxmgr, 29};
inline constexpr MessageRef kPoolSpareDeleted{kMsgFileVxmgr, 30};
inline constexpr MessageRef kArrayDeleted{kMsgFileVxmgr, 31};
inline constexpr MessageRef kSpareTestStarted{kMsgFileVxmgr, 32};
inline constexpr MessageRef kArrayCritical{kMsgFileVxmgr, 35};
inline constexpr MessageRef kArrayCreated{kMsgFileVxmgr, 36};
// Its text takes three arguments: the kind of work as %1, the name as %2 and the percent as %3.
inline constexpr MessageRef kJobProgress{kMsgFileVxmgr, 37};
inline constexpr MessageRef kDriveRemoved{kMsgFileVxmgr, 38};
inline constexpr MessageRef kDriveFound{kMsgFileVxmgr, 39};
inline constexpr MessageRef kDedicatedSpareUsed{kMsgFileVxmgr, 40};
inline constexpr MessageRef kPoolSpareUsed{kMsgFileVxmgr, 41};
inline constexpr MessageRef kVerifyAborted{kMsgFileVxmgr, 43};
inline constexpr MessageRef kInitStarted{kMsgFileVxmgr, 46};
inline constexpr MessageRef kArrayOnline{kMsgFileVxmgr, 47};
inline constexpr MessageRef kSpareTestDone{kMsgFileVxmgr, 49};
// Its text puts %2 before %1, so arguments fill the slots by number, not by order of appearance.
inline constexpr MessageRef kJobCreated{kMsgFileVxmgr, 50};
inline constexpr MessageRef kJobDeleted{kMsgFileVxmgr, 51};
inline constexpr MessageRef kJobPriority{kMsgFileVxmgr, 52};
inline constexpr MessageRef kJobSchedule{kMsgFileVxmgr, 53};
// Raised by Cache::SetBias with the adapter's model as %1.
inline constexpr MessageRef kCacheMode{kMsgFileVxmgr, 60};
inline constexpr MessageRef kLunChanged{kMsgFileVxmgr, 63};
// Channel texts take the channel as %1 and the adapter's name as %2.
inline constexpr MessageRef kChannelPaused{kMsgFileVxmgr, 69};
inline constexpr MessageRef kChannelResumed{kMsgFileVxmgr, 70};
inline constexpr MessageRef kArrayPaused{kMsgFileVxmgr, 71};
inline constexpr MessageRef kArrayResumed{kMsgFileVxmgr, 72};
inline constexpr MessageRef kDrivePaused{kMsgFileVxmgr, 73};
inline constexpr MessageRef kDriveResumed{kMsgFileVxmgr, 74};
inline constexpr MessageRef kSpareTestAborted{kMsgFileVxmgr, 80};
inline constexpr MessageRef kBatteryAborted{kMsgFileVxmgr, 81};
inline constexpr MessageRef kRescanDone{kMsgFileVxmgr, 82};
inline constexpr MessageRef kSpareNotFunctional{kMsgFileVxmgr, 89};
// Enclosure texts take the enclosure's name as their last argument.
inline constexpr MessageRef kEnclosureNotResponding{kMsgFileVxmgr, 104};
inline constexpr MessageRef kFanOk{kMsgFileVxmgr, 106};
inline constexpr MessageRef kFanFailed{kMsgFileVxmgr, 107};
inline constexpr MessageRef kPowerOk{kMsgFileVxmgr, 110};
inline constexpr MessageRef kPowerFailed{kMsgFileVxmgr, 112};
inline constexpr MessageRef kDoorLocked{kMsgFileVxmgr, 117};
inline constexpr MessageRef kDoorUnlocked{kMsgFileVxmgr, 118};
inline constexpr MessageRef kTemperatureHigh{kMsgFileVxmgr, 121};
// Raised by Cache::Set once new settings are accepted.
inline constexpr MessageRef kCacheSettings{kMsgFileVxmgr, 138};
// Raised by Cache::Switch for both the off and the disable mode.
inline constexpr MessageRef kCacheOff{kMsgFileVxmgr, 141};
inline constexpr MessageRef kTemperatureOk{kMsgFileVxmgr, 152};
inline constexpr MessageRef kEnclosureResponding{kMsgFileVxmgr, 165};
// Expansion and battery texts come from the FMM catalogue, whose numbers overlap those of vxmgr;
// kExpandStarted and kBatteryAborted both use 81 and differ only by file.
inline constexpr MessageRef kExpandDone{kMsgFileFmm, 77};
inline constexpr MessageRef kExpandAborted{kMsgFileFmm, 78};
inline constexpr MessageRef kExpandFailed{kMsgFileFmm, 79};
inline constexpr MessageRef kExpandStarted{kMsgFileFmm, 81};
inline constexpr MessageRef kBatteryDone{kMsgFileFmm, 85};
inline constexpr MessageRef kBatteryStarted{kMsgFileFmm, 86};
}  // namespace msg

// The text of a message; empty when the catalogue has none.
std::string_view MessageText(std::string_view file, uint32_t number);

// Writes the four catalogue files into `dir` (created when missing), each replaced
// atomically. False when a file could not be written (errno says why).
bool InstallCatalogues(const std::filesystem::path& dir);

}  // namespace vmr::arraysvc
