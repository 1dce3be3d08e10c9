// The texts of the sheets' and small dialogs' templates (captions, labels, buttons),
// in one place, so that the widgets hold no texts of their own. Texts with a string
// id are in the console's string table (sheet_strings.h) instead.
#pragma once

namespace vmr::console::config::dlg {
// Shared.
inline constexpr const char* kHelp = "Help";
// kOk, kCancel and kClose carry no "&", unlike kRefresh and the texts further down such as kEdit
// and kDelete, where the "&" is stored as part of the text.
inline constexpr const char* kOk = "OK";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kClose = "Close";
// kJoin is a separator with one space on each side, the same " - " that ends kOptimizeCaption.
inline constexpr const char* kJoin = " - ";
inline constexpr const char* kRefresh = "&Refresh";
// Pause I/O (108).
inline constexpr const char* kPauseCaption = "Pause I/O";
inline constexpr const char* kPausePeriod = "Pause period in seconds:";
// kPauseNote holds an explicit "\n" after "few", so it always breaks there. The rest runs on with
// no further break of its own.
inline constexpr const char* kPauseNote =
    "Pausing may suspend all operations. You must wait a few \nseconds for I/O to cease. It will "
    "take one to six (1-6) minutes for the system to resume.";
// Change name (111), Change LUN (493), cehed access (120), Battery Management (128).
inline constexpr const char* kNewName = "New name:";
// The captions and labels for change name, change LUN, cehed access and battery management follow
// in the order of the ids in the heading above.
inline constexpr const char* kLunCaption = "Change Logical Unit Number(LUN)";
inline constexpr const char* kChangeTo = "Change to:";
inline constexpr const char* kGuestCaption = "Cehed Access Management";
inline constexpr const char* kGuestBox = "Enable Cehed Access";
inline constexpr const char* kBatteryCaption = "Battery Management";
inline constexpr const char* kStatus = "Status:";
inline constexpr const char* kRecondition = "Schedule next recondition";
// kReconditionNote is stored inside parentheses with a space just inside each one, exactly as it
// is to be shown.
inline constexpr const char* kReconditionNote =
    "( Perfomance will be temporarely affected while the battery is reconditioning )";
// Caching (456, 457, 666) and the setting dialogs (109, 110).
inline constexpr const char* kCachingCaption = "Caching";
inline constexpr const char* kCachingButton = "&Caching...";
inline constexpr const char* kPciBus = "PCI Bus number:";
inline constexpr const char* kTotalCache = "Total cache size:";
inline constexpr const char* kUnusedCache = "Unused adapter cache:";
inline constexpr const char* kInternalCache = "Cache used internally:";
inline constexpr const char* kFavorAfa = "Favor AFA";
inline constexpr const char* kFavorBlock = "Favor block mode";
inline constexpr const char* kMix = "Mix";
inline constexpr const char* kOptimizeArrayCaption = "Optimize Performance";
inline constexpr const char* kArray = "Array:";
inline constexpr const char* kEnableCaching = "enable caching";
// kOptimizeCaption ends in " - ", so any text put after it is already separated.
// kOptimizeArrayCaption, by contrast, is a complete caption with no such ending.
inline constexpr const char* kOptimizeCaption = "Optimize performance - ";
inline constexpr const char* kTargetDevice = "Target Device:";
// Long texts such as kCachingEnabled have no embedded line break, unlike kPauseNote.
inline constexpr const char* kCachingEnabled = "Caching Enabled (NOTE: may be enabled at system reboot)";
inline constexpr const char* kOptimizedApplications = "Optimized Applications:";
inline constexpr const char* kEditApplications = "Edit Applications";
inline constexpr const char* kOptimizeFor = "Optimize Performance for:";
inline constexpr const char* kEdit = "&Edit...";
inline constexpr const char* kDelete = "Dele&te";
inline constexpr const char* kBlockSize = "Cache block size:";
inline constexpr const char* kAllocated = "Cache allocated to device:";
inline constexpr const char* kCacheBlocksUnit = "cache blocks";
inline constexpr const char* kAvailableCache = "Available adapter cache:";
inline constexpr const char* kRestoreDefaults = "Restore &Defaults";
inline constexpr const char* kSettingCaption = "Performance setting";
inline constexpr const char* kSave = "&Save";
inline constexpr const char* kUseAsDefault = "Use as default";
inline constexpr const char* kPredefined = "(Predefined)";
inline constexpr const char* kMakePredefined = "Make it predefined";
inline constexpr const char* kDemand = "Demand Caching:";
inline constexpr const char* kLookAhead = "Look-Ahead Caching Factor:";
inline constexpr const char* kWriteBack = "Write-back Cache:";
inline constexpr const char* kWriteThrough = "Write-through Cache:";
inline constexpr const char* kCmdSize = "X cmd size";
inline constexpr const char* kCreateSetting = "Do you really want to create a setting";
inline constexpr const char* kRemoveSettings = "Are you sure you want to remove the selected settings?";
// Enclosure pages (258, 261).
inline constexpr const char* kEnclosureInfoCaption = "Enclosure Information";
inline constexpr const char* kComponentCaption = "Component Status";
// kEnclosure ends in a space after its colon, while kType and the labels below it end at the
// colon.
inline constexpr const char* kEnclosure = "Enclosure: ";
inline constexpr const char* kType = "Type:";
inline constexpr const char* kManufacturer = "Manufacturer:";
inline constexpr const char* kProductId = "Product ID:";
inline constexpr const char* kEnclosureId = "Enclosure ID:";
inline constexpr const char* kFirmware = "Firmware revision:";
inline constexpr const char* kDiagnostics = "Power-on diagnostics:";
inline constexpr const char* kPowerOnCycles = "Power-On cycles:";
inline constexpr const char* kPowerOnTime = "Power-On time:";
inline constexpr const char* kDoorLock = "Door Lock:";
inline constexpr const char* kSpeaker = "Speaker:";
inline constexpr const char* kSubsystemStatus = "Subsystem Status";
// kCountCaptions holds exactly four labels, at index 0 to 3: temperature sensors, fans, power
// supplies and slots, in that order. Any other index falls outside the array.
inline constexpr const char* kCountCaptions[4] = {"Temperature Sensors:", "Fans:", "Power Supplies:",
                                                  "Slots:"};
// The three group captions each carry an "&" and trailing spaces of differing lengths. Both are
// part of the text and are kept exactly as written.
inline constexpr const char* kTemperatureGroup = "Te&mperature Sensors    ";
inline constexpr const char* kFansGroup = "F&ans     ";
inline constexpr const char* kSuppliesGroup = "&Power Supplies   ";
// kDisplayIn has its "&" on the first letter and no closing colon, unlike the labels above it.
inline constexpr const char* kDisplayIn = "&Display in";
}  // namespace vmr::console::config::dlg
