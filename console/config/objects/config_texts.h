// The texts that the configuration objects show, in one place: the formats and words
// of the display rows, descriptions and capability lists, as the system shows them.
// Texts that have a string id are reached through the console's string table instead.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace vmr::console::config {

// printf into a std::string (no length limit).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace text {
// Shared words.
inline constexpr const char* kOk = "OK";
inline constexpr const char* kNa = "N/A";
inline constexpr const char* kUnknown = "Unknown";
inline constexpr const char* kNotAvailable = "Not Available";
inline constexpr const char* kYes = "Yes";
inline constexpr const char* kNo = "No";
inline constexpr const char* kEnabled = "Enabled";
inline constexpr const char* kDisabled = "Disabled";
inline constexpr const char* kPartitioned = "Partitioned";
inline constexpr const char* kUnused = "Unused";
inline constexpr const char* kPaused = "Paused";
inline constexpr const char* kListJoin = ", ";

// Adapter.
inline constexpr const char* kRescanning = "rescanning";
inline constexpr const char* kDown = "Down";
inline constexpr const char* kPci = "PCI";
inline constexpr const char* kAdapterKind = "Adapter";
inline constexpr const char* kBridgeKind = "Bridge";
inline constexpr const char* kPairSuffix = "(Member of Pair %i)";
inline constexpr const char* kChannelsCount = "%i Channels";
inline constexpr const char* kBatteryLow = "Low";
inline constexpr const char* kBatteryCharging = "Charging";
inline constexpr const char* kBatteryCritical = "Critical";
inline constexpr const char* kBatteryAbsent = "Absent";
// Two digits after the point: 1205 hundredths show as "12.05 V".
inline constexpr const char* kVoltage = "%ld.%02ld V";
inline constexpr const char* kPercent = "%d %%";
inline constexpr const char* kKb = "%i KB";
inline constexpr const char* kMb = "%i MB";
inline constexpr const char* kLunItem = "%d -- %s";
inline constexpr const char* kLunNumber = "%d";
// The label of an enclosure's entry in an adapter's LUN lists.
inline constexpr const char* kEnclosureLun = "Enclosure";

// Array.
inline constexpr const char* kArrayKind = "Array";
inline constexpr const char* kVolumeSetKind = "Volume set";
inline constexpr const char* kKindAndName = "%s '%s'";
inline constexpr const char* kKindNameAndUse = "%s '%s' - %s";
inline constexpr const char* kUtilitySuffix = ", %s";
inline constexpr const char* kNumber = "%i";
inline constexpr const char* kUtilityRunning = "Utility Running";
inline constexpr const char* kOfflineDownDrives = "Offline, one or more down drives";
inline constexpr const char* kOfflineNeedsInit = "Offline, new array, needs initialization";
inline constexpr const char* kOfflineInitializing = "Offline, initializing";
inline constexpr const char* kOfflineNeedsReboot = "Offline, new array, needs reboot";
inline constexpr const char* kOfflineNeedsInitReboot =
    "Offline, new array, needs initialization and reboot";
inline constexpr const char* kOffline = "Offline";
inline constexpr const char* kCritical = "Critical";
inline constexpr const char* kFaultTolerant = "Fault tolerant";
inline constexpr const char* kMajorTrouble = "Major Trouble";
inline constexpr const char* kNever = "Never";
inline constexpr const char* kMemberLine = "%-30s  %-12s  %-12s  %-12s";

// Device.
inline constexpr const char* kSingle = "Single";
inline constexpr const char* kMemberOf = "Member of '%s'";
inline constexpr const char* kSpareFor = "Spare for '%s'";
inline constexpr const char* kPoolSpare = "Pool spare";
inline constexpr const char* kPoolSpares = "Pool spares";
inline constexpr const char* kBusLocation = "Bus %d, Channel %s,SCSI ID %d";
inline constexpr const char* kFailedSpare = "failed spare";
inline constexpr const char* kDeviceDown = "down";
inline constexpr const char* kAllocated = "allocated";
inline constexpr const char* kDeleted = "deleted";
inline constexpr const char* kMissing = "missing";
inline constexpr const char* kInRecovery = "in recovery";
inline constexpr const char* kUnconfigured = "unconfigured";
inline constexpr const char* kDeviceUnknown = "unknown";
inline constexpr const char* kReconstructTarget = "target of reconstruct of array '%s'";
inline constexpr const char* kReconstructing = "reconstructing array '%s'";
inline constexpr const char* kIoPaused = "I/O paused";
inline constexpr const char* kTypeAndUse = "%s - %s";
inline constexpr const char* kUsageLine = "%-15s     %-6lu MB     %-20s";
inline constexpr const char* kDedicatedSpare = "Dedicated spare";

// Channel and spare.
inline constexpr const char* kActive = "Active";
inline constexpr const char* kChannelName = "Channel %s";
inline constexpr const char* kScsi = "SCSI";
inline constexpr const char* kDash = " - ";
inline constexpr const char* kDevicesOfMax = "%i of %i Max Devices";
inline constexpr const char* kSpareForList = "Spare for %s";
inline constexpr const char* kFor = "for ";
inline constexpr const char* kForPool = "for Pool of Spares";
inline constexpr const char* kServableLine = "%-60s( %s )";

// Enclosure and server.
inline constexpr const char* kEnclosureName = " Enclosure";
inline constexpr const char* kNotResponding = "Not Responding";
inline constexpr const char* kProcessor = "processor";
inline constexpr const char* kSafte = "SAF-TE";
inline constexpr const char* kSlots = "%d Slots";
inline constexpr const char* kSlot = "%d Slot";
inline constexpr const char* kError = "ERROR";
inline constexpr const char* kSystem = "System";
inline constexpr const char* kWarning = "Warning";
inline constexpr const char* kCehedDisabled = "Cehed access is disabled";
inline constexpr const char* kSco = "SCO";
inline constexpr const char* kNetWare = "Novell NetWare";
inline constexpr const char* kWindowsNt = "Windows NT";
}  // namespace text

// The RAID type text of a type code; empty for a code without one.
std::string_view RaidTypeText(uint32_t code);
// The utility word ("verifying") and sentence ("verifying array '%s'") of a utility
// code; empty for codes without one.
std::string_view UtilityWord(uint32_t code);
std::string UtilitySentence(uint32_t code, const std::string& array_name);
// The letter of a channel number: "A" plus the number, "A" above 25.
std::string ChannelLetter(uint32_t number);
// The SCSI peripheral-type text ("Disk Drive", ..., "Unknown").
std::string_view DeviceTypeText(uint32_t type);
// Trailing blanks removed.
std::string TrimRight(std::string s);

}  // namespace vmr::console::config
