// The field map of the 636-byte component record (ApiComponent) that the array
// service answers for commands 1, 2, 6 and 7. One header for the writer (arraysvc)
// and every reader (the console's elements and data objects, the SNMP agent).
//
// What a caller may rely on: every offset, width and encoding of the record is
// declared here once, per component kind; readers reach fields only through these
// names and the helpers of platform/bytes.h. Text slots are NUL-padded; a reader
// must still bound every read by the slot's width (LoadText does), since a record
// comes from another process. The helpers below never read or write outside the
// record.
//
// Settled choices (one line each; they hold for the writer and every reader):
// - The kind is the u16 at 0. An adapter's state is the u32 at 2; "the first 32-bit
//   value" of an adapter record is just bytes 0-3 read together (kind plus low state).
// - Bytes 6-9 of every kind carry the configuration time stamp: a client may write
//   its own stamp there in a request; the service answers its current stamp there.
// - The service always answers the whole 636 bytes; bytes 632-635 are written as 0,
//   so a reader that keeps only the first 635 bytes loses nothing, and a buffer size
//   of 635 in a request is accepted as well as 636.
// - Component indexes are unique across the physical and the logical table; index 1
//   is the server, which heads both tables (the logical connections hang the array
//   groups and spare pools below it).
// - The server's operating-system code is the system byte at 96 (codes of OsCode).
// - Adapter: the two description numbers at 85 and 87 are the firmware's major and
//   minor version (the agent's "ver" and "rev"); the IRQ is the byte at 106.
// - Adapter stripe limits (123, 125) are in KB, as the wizard and the capability
//   sentences read them.
// - Adapter battery state (349): 0 good, 1 low, 2 absent, 3 charging
//   (reconditioning), 4 critical; battery-backed memory is bit 3 of flags 2 (205).
// - Bit 15 of the adapter flags (109) is the adapter-based cache wizard, which is
//   also the caching-mode capability; the cache mode byte (218) is 1-based.
// - Flags 2 bit 9 lets a create request choose the LUN, bit 10 lets command 40 change
//   it; the service keeps a free LUN that a create request names whatever the bits.
// - Adapter pairing: the serial at 220 is the adapter's identity text, the paired
//   serial at 284 its partner text.
// - Migration options are a word of their own at 355 (bit 0 RAID 0 to RAID 5, bit 1
//   RAID 1 to RAID 0/1), not bits 0 and 1 of the adapter flags.
// - A bridge controller's model text starts with "KRT-" (so also with "KRT").
// - Channel: the u16 at 30 after the device counts is the bus width in bits; the
//   u32 at 36 is non-zero for a wide (16-bit) channel.
// - Device: byte 37 holds flag bits (bit 0 I/O paused, bit 1 target of a
//   reconstruct, bit 2 SMART enabled); a reader tests bit 0 for "paused".
// - Device: byte 41 is the LUN; 73 the channel number; 74 the negotiated transfer
//   rate in MB/s (the byte before the bus width); 75 the bus width in bits; 77 the
//   capability bits (bit 0 SMART supported); 78 the SMART state (0 OK, 1 failure
//   predicted, other unknown).
// - Device byte 39: bit 0 array member, bit 1 spare, bit 2 in a hot-plug bay.
// - Drives (kinds 5 and 7) and spares (kind 10) name their device by its physical
//   index at 10; for a spare that index is also "the spare's number" that the delete
//   commands take.
// - Spare type at 16: 2 dedicated (bit 1 set), 4 pool; the array group number at 20
//   and the protected array's index at 24 (0 for a pool spare).
// - Array: name slot 33 bytes at 10 (at most 32 characters); 68 bit 0 marks an array
//   that was not shut down properly; 70 the running utility's percent; 198 the array
//   group number; 202 the adapter's physical index. Array kind (194) equals the RAID
//   type code.
// - Array dates: 97 creation, 101 last verify, 105 last reconstruct.
// - Enclosure: the type byte at 10 is the one byte that every reader means by
//   "format", "type byte" or "type bits"; 2 is SAF-TE with a status area.
// - Enclosure status: the u32 at 14 (0 OK, 1 not responding); its low byte is the
//   "status byte".
// - Enclosure location, in the order the element keeps them: 34 SCSI ID, 35 LUN,
//   30 channel number (u16), 37 bus number (255 unknown).
// - Enclosure texts: manufacturer = vendor (119), product (127), firmware revision =
//   revision (143), enclosure identification = serial text (147); the name at 38 is
//   the description the agent shows.
// - Enclosure: 11 present, 12 installed, 103 power-on minutes, 107 power-on cycles,
//   111 bus width, 171 power-on diagnostics text.
// - The agent's "idx" log columns are the component's table index (the cursor), not
//   a record field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_records.h"
#include "platform/bytes.h"

namespace vmr::api {

// ---- Kinds (u16 at offset 0). ----
enum ComponentKind : uint16_t {
  kKindServer = 1,
  kKindAdapter = 2,
  kKindChannel = 3,
  kKindDevice = 4,
  kKindSingleDrive = 5,
  kKindArray = 6,
  kKindMemberDrive = 7,
  kKindSparePool = 8,
  kKindArrayGroup = 9,
  kKindSpare = 10,
  kKindEnclosure = 11,
};

namespace comp {

// ---- Every kind. ----
inline constexpr size_t kKind = 0;         // u16 ComponentKind
inline constexpr size_t kConfigStamp = 6;  // u32
inline constexpr size_t kBodySize = 632;   // carried as 632 bytes + u16 + u16
inline constexpr size_t kTailWord1 = 632;  // u16, written as 0
inline constexpr size_t kTailWord2 = 634;  // u16, written as 0
inline constexpr size_t kKeptSize = 635;   // what a console element keeps

// ---- Kind 1: server. ----
namespace server {
inline constexpr size_t kName = 10;  // text
inline constexpr size_t kNameSize = 65;
inline constexpr size_t kSystemByte = 96;  // u8 OsCode
}  // namespace server

enum OsCode : uint8_t {
  kOsUnknown = 0,
  kOsSco = 2,
  kOsNetWare = 3,
  kOsWindowsNt = 4,
  kOsUnixWare = 7,
};

// ---- Kind 2: host adapter. ----
namespace adapter {
inline constexpr size_t kState = 2;       // u32 AdapterState
inline constexpr size_t kFamily = 15;     // u8 AdapterFamily
inline constexpr size_t kModel = 16;      // text; "KRT-" starts a bridge
inline constexpr size_t kModelSize = 65;
inline constexpr size_t kFirmwareMajor = 85;  // u16 (first description number)
inline constexpr size_t kFirmwareMinor = 87;  // u16 (second description number)
inline constexpr size_t kChannelCount = 93;   // u32
inline constexpr size_t kTotalCacheKb = 97;   // u32
inline constexpr size_t kPciBus = 105;        // u8, kNoPciBus = none
inline constexpr size_t kIrq = 106;           // u8
inline constexpr size_t kBusKind = 107;       // u16, kBusPci = PCI
inline constexpr size_t kFlags = 109;         // u32 AdapterFlag bits
inline constexpr size_t kRaidLevels = 113;    // u32 RaidLevelBit bits
inline constexpr size_t kMaxPauseUnits = 117;  // u8, units of kPauseUnitSeconds
inline constexpr size_t kMaxArraysPerModel = 118;         // u8
inline constexpr size_t kMaxDedicatedSparesPerArray = 120;  // u8
inline constexpr size_t kMaxArraysPerDrive = 121;         // u8
inline constexpr size_t kMaxDrivesPerArray = 122;         // u8
inline constexpr size_t kMinStripeKb = 123;               // u16
inline constexpr size_t kMaxStripeKb = 125;               // u16
inline constexpr size_t kDriverText = 131;                // text (the "second text")
inline constexpr size_t kDriverTextSize = 65;
inline constexpr size_t kUnusedCacheBlocks = 200;  // u32, cache blocks of 4 KB (cache_record)
inline constexpr size_t kRescanning = 204;         // u8, 1 while rescanning
inline constexpr size_t kFlags2 = 205;             // u32 AdapterFlag2 bits
inline constexpr size_t kMaxArraysPerBoard = 209;  // u8
inline constexpr size_t kMaxPoolSpares = 210;      // u8
inline constexpr size_t kMaxDevicesPerChannelPlus1 = 211;  // u8, 0 = not given
inline constexpr size_t kMaxRaid0Members = 212;    // u8
inline constexpr size_t kMaxRaid3Members = 213;    // u8
inline constexpr size_t kMaxRaid4Members = 214;    // u8
inline constexpr size_t kMaxRaid5Members = 215;    // u8
inline constexpr size_t kMaxRaid01Members = 216;   // u8
inline constexpr size_t kMaxVolumeSetMembers = 217;  // u8
inline constexpr size_t kCacheMode = 218;          // u8 CacheMode (1-based)
inline constexpr size_t kSerial = 220;             // 64 chars, not necessarily terminated
inline constexpr size_t kPairSerial = 284;         // 64 chars, empty when not paired
inline constexpr size_t kSerialSize = 64;
inline constexpr size_t kLunCount = 348;           // u8; free LUNs are 0 .. count-1
inline constexpr size_t kBatteryState = 349;       // u8 BatteryState
inline constexpr size_t kBatteryPercent = 350;     // u8 (a reader caps it at 100)
inline constexpr size_t kBatteryCentivolts = 351;  // u32, hundredths of a volt
inline constexpr size_t kMigrationOptions = 355;   // u32 MigrationOption bits
inline constexpr size_t kIdentText = 367;          // 64 chars (third identification text)
inline constexpr size_t kIdentTextSize = 64;
inline constexpr uint8_t kNoPciBus = 255;
inline constexpr uint16_t kBusPci = 0;
inline constexpr unsigned kPauseUnitSeconds = 5;
inline constexpr std::string_view kBridgePrefix = "KRT-";
}  // namespace adapter

enum AdapterState : uint32_t { kAdapterOk = 0, kAdapterDown = 1 };

enum AdapterFamily : uint8_t {
  kFamilyFalcon2 = 0,
  kFamilyWren = 1,
  kFamilyHeron = 2,
  kFamilyOsprey = 3,
  kFamilyFalcon1 = 4,
  kFamilyNonRaid = 5,
  kFamilyZbus = 6,
};

// Adapter flags (109).
enum AdapterFlag : uint32_t {
  kAfSparePool = 1u << 0,
  kAfDedicatedSpares = 1u << 1,
  kAfAutoVerifyOnReboot = 1u << 6,
  kAfAutoParityFix = 1u << 7,
  kAfWriteBack = 1u << 8,
  kAfSafte = 1u << 9,
  kAfSes = 1u << 10,
  kAfDecFaultBus = 1u << 11,
  kAfFlag12 = 1u << 12,
  kAfCaching = 1u << 13,
  kAfInitMandatory = 1u << 14,
  kAfCacheWizard = 1u << 15,  // also the caching-mode capability
  kAfSmartDrives = 1u << 17,
};

// Adapter flags 2 (205).
enum AdapterFlag2 : uint32_t {
  kAf2OnlineExpansion = 1u << 0,
  kAf2LevelMigration = 1u << 1,
  kAf2BatteryRefresh = 1u << 2,
  kAf2BatteryBacked = 1u << 3,
  kAf2AdjustableCache = 1u << 4,
  kAf2InitExisting = 1u << 5,
  kAf2UserReconstruct = 1u << 6,
  kAf2SingleDriveRaid0 = 1u << 7,
  kAf2CheckPartitions = 1u << 8,
  kAf2LunAtCreation = 1u << 9,
  kAf2LunChangeable = 1u << 10,
  kAf2StripeChangeOnExpand = 1u << 12,  // also "I/O statistics"
  kAf2SeveralExpansions = 1u << 13,
  kAf2VolumesExpandable = 1u << 14,
  kAf2BatteryPercent = 1u << 15,
  kAf2NoRecreateVerifyDates = 1u << 16,
};

// RAID levels word (113) and the RAID type codes that arrays and requests carry.
enum RaidLevelBit : uint32_t {
  kLevelRaid0 = 1u << 0,
  kLevelRaid1 = 1u << 1,
  kLevelRaid3 = 1u << 2,
  kLevelRaid4 = 1u << 3,
  kLevelRaid5 = 1u << 4,
  kLevelRaid01 = 1u << 5,
  kLevelVolumeSet = 1u << 7,
};

enum RaidType : uint32_t {
  kRaid0 = 1,
  kRaid1 = 3,
  kRaid3 = 4,
  kRaid4 = 5,
  kRaid01 = 6,
  kRaid5 = 7,
  kVolumeSet = 8,
};

// The RAID-levels bit of a type code; 0 for a code no adapter offers.
inline constexpr uint32_t RaidLevelBitOf(uint32_t type) {
  switch (type) {
    case kRaid0: return kLevelRaid0;
    case kRaid1: return kLevelRaid1;
    case kRaid3: return kLevelRaid3;
    case kRaid4: return kLevelRaid4;
    case kRaid5: return kLevelRaid5;
    case kRaid01: return kLevelRaid01;
    case kVolumeSet: return kLevelVolumeSet;
    default: return 0;
  }
}

enum CacheMode : uint8_t { kCacheFavorAfa = 1, kCacheFavorBlock = 2, kCacheMix = 3 };

enum BatteryState : uint8_t {
  kBatteryGood = 0,
  kBatteryLow = 1,
  kBatteryAbsent = 2,
  kBatteryCharging = 3,
  kBatteryCritical = 4,
};

enum MigrationOption : uint32_t { kMigrateRaid0To5 = 1u << 0, kMigrateRaid1To01 = 1u << 1 };

// ---- Kind 3: channel. ----
namespace channel {
inline constexpr size_t kState = 18;        // u32 ChannelState
inline constexpr size_t kMaxDevices = 22;   // u32
inline constexpr size_t kDeviceCount = 26;  // u32
inline constexpr size_t kBusWidth = 30;     // u16, bits
inline constexpr size_t kWide = 36;         // u32, non-zero for a 16-bit channel
inline constexpr size_t kNumber = 40;       // u8, 0 is "A"
}  // namespace channel

enum ChannelState : uint32_t { kChannelActive = 0, kChannelPaused = 1 };

// ---- Kind 4: device. ----
namespace device {
inline constexpr size_t kPeripheralType = 17;  // u16 PeripheralType
inline constexpr size_t kScsiId = 19;          // u16
inline constexpr size_t kCapacityBlocks = 29;  // u32, 512-byte blocks
inline constexpr size_t kState = 33;           // u32 DeviceState
inline constexpr size_t kFlags = 37;           // u8 DeviceFlag bits
inline constexpr size_t kStateFlags = 39;      // u8 DeviceStateFlag bits
inline constexpr size_t kLun = 41;             // u8
inline constexpr size_t kVendor = 42;          // 9-byte slot (8 characters)
inline constexpr size_t kVendorSize = 9;
inline constexpr size_t kProduct = 51;  // 17-byte slot (16 characters)
inline constexpr size_t kProductSize = 17;
inline constexpr size_t kRevision = 68;  // 5-byte slot (4 characters)
inline constexpr size_t kRevisionSize = 5;
inline constexpr size_t kChannelNumber = 73;  // u8
inline constexpr size_t kTransferRate = 74;   // u8, MB/s
inline constexpr size_t kBusWidth = 75;       // u16, bits
inline constexpr size_t kCapabilities = 77;   // u8 DeviceCapability bits
inline constexpr size_t kSmartState = 78;     // u8 SmartState
inline constexpr uint16_t kNoScsiId = 65535;
}  // namespace device

enum PeripheralType : uint16_t {
  kPeriphDisk = 0,
  kPeriphTape = 1,
  kPeriphPrinter = 2,
  kPeriphProcessor = 3,
  kPeriphWorm = 4,
  kPeriphCdRom = 5,
  kPeriphScanner = 6,
  kPeriphOptical = 7,
  kPeriphChanger = 8,
  kPeriphCommunications = 9,
};

enum DeviceState : uint32_t {
  kDeviceDown = 0,
  kDeviceOk = 1,
  kDeviceAllocated = 2,
  kDeviceDeleted = 3,
  kDeviceMissing = 4,
  kDeviceInRecovery = 5,
  kDeviceUnconfigured = 7,
  kDeviceGood = 8,
};

enum DeviceFlag : uint8_t {
  kDevPaused = 1u << 0,
  kDevReconstructTarget = 1u << 1,
  kDevSmartEnabled = 1u << 2,
};

enum DeviceStateFlag : uint8_t {
  kDevMember = 1u << 0,
  kDevSpare = 1u << 1,
  kDevHotPlug = 1u << 2,
};

enum DeviceCapability : uint8_t { kDevCapSmart = 1u << 0 };
enum SmartState : uint8_t { kSmartOk = 0, kSmartFailurePredicted = 1 };

// ---- Kinds 5 (single drive) and 7 (array member drive). ----
namespace drive {
inline constexpr size_t kDevice = 10;    // u32 physical index of the device
inline constexpr size_t kArray = 14;     // u32 logical index of the array (0 for a single)
inline constexpr size_t kPosition = 18;  // u32 member position, from 0
inline constexpr size_t kName = 24;      // text
inline constexpr size_t kNameSize = 33;
}  // namespace drive

// ---- Kind 6: array. ----
namespace array {
inline constexpr size_t kName = 10;  // text, at most 32 characters
inline constexpr size_t kNameSize = 33;
inline constexpr size_t kMemberCount = 47;      // u32, members the array should have
inline constexpr size_t kMembersPresent = 51;   // u32
inline constexpr size_t kRaidType = 55;         // u32 RaidType
inline constexpr size_t kState = 59;            // u32 ArrayState
inline constexpr size_t kOfflineReason = 63;    // u32 OfflineReason (state 0)
inline constexpr size_t kFlags = 67;            // u8 ArrayFlag bits
inline constexpr size_t kShutdownMark = 68;     // u8, bit 0: not shut down properly
inline constexpr size_t kUtility = 69;          // u8 UtilityCode
inline constexpr size_t kUtilityPercent = 70;   // u8
inline constexpr size_t kLun = 74;              // u8 (the order number)
inline constexpr size_t kCapacityMb = 77;       // u32
inline constexpr size_t kMemberBlocks = 81;     // u32, 512-byte blocks
inline constexpr size_t kStripeKb = 85;         // u32
inline constexpr size_t kCreated = 97;          // u32, seconds since 1970, 0 none
inline constexpr size_t kLastVerify = 101;      // u32
inline constexpr size_t kLastReconstruct = 105;  // u32
inline constexpr size_t kDescription = 129;     // text
inline constexpr size_t kDescriptionSize = 65;
inline constexpr size_t kArrayKind = 194;       // u32, the RAID type code
inline constexpr size_t kGroupNumber = 198;     // u32
inline constexpr size_t kAdapter = 202;         // u32 physical index of the adapter
}  // namespace array

enum ArrayState : uint32_t {
  kArrayOffline = 0,
  kArrayCritical = 1,
  kArrayFaultTolerant = 2,
  kArrayOk = 3,
};

enum OfflineReason : uint32_t {
  kOfflineDownDrives = 1,
  kOfflineNeedsInit = 2,
  kOfflineInitializing = 4,
  kOfflineNeedsReboot = 8,
};

enum ArrayFlag : uint8_t { kArrayPaused = 1u << 0 };

enum UtilityCode : uint8_t {
  kUtilityNone = 0,
  kUtilityReconstruct = 1,
  kUtilityFormat = 2,
  kUtilityInitialize = 3,
  kUtilityConvert = 5,
  kUtilityVerify = 6,
  kUtilityExpand = 13,
};

// ---- Kind 9: array group. ----
namespace array_group {
inline constexpr size_t kName = 10;  // text
inline constexpr size_t kNameSize = 33;
inline constexpr size_t kNumber = 43;   // u32 array group number
inline constexpr size_t kAdapter = 47;  // u32 physical index of the adapter
}  // namespace array_group

// ---- Kind 8: spare pool. ----
namespace spare_pool {
inline constexpr size_t kName = 10;  // text
inline constexpr size_t kNameSize = 33;
inline constexpr size_t kAdapter = 47;  // u32 physical index of the adapter
}  // namespace spare_pool

// ---- Kind 10: spare drive. ----
namespace spare {
inline constexpr size_t kDevice = 10;       // u32 physical index; also the spare's number
inline constexpr size_t kType = 16;         // u32 SpareType
inline constexpr size_t kGroupNumber = 20;  // u32 array group number
inline constexpr size_t kArray = 24;        // u32 logical index of the protected array
inline constexpr size_t kName = 32;         // text
inline constexpr size_t kNameSize = 33;
}  // namespace spare

enum SpareType : uint32_t { kSpareDedicated = 2, kSparePool = 4 };
inline constexpr uint32_t kSpareDedicatedBit = 1u << 1;

// ---- Kind 11: enclosure. ----
namespace enclosure {
inline constexpr size_t kType = 10;       // u8 EnclosureType
inline constexpr size_t kPresent = 11;    // u8, non-zero when present
inline constexpr size_t kInstalled = 12;  // u8
inline constexpr size_t kStatus = 14;     // u32 EnclosureStatus; low byte = status byte
inline constexpr size_t kChannelNumber = 30;  // u16 (location number 3)
inline constexpr size_t kScsiId = 34;     // u8 (location number 1)
inline constexpr size_t kLun = 35;        // u8 (location number 2)
inline constexpr size_t kBusNumber = 37;  // u8 (location number 4), 255 unknown
inline constexpr size_t kName = 38;       // text, the description
inline constexpr size_t kNameSize = 65;
inline constexpr size_t kPowerOnMinutes = 103;  // u32, type 2 only
inline constexpr size_t kPowerOnCycles = 107;   // u32, type 2 only
inline constexpr size_t kBusWidth = 111;        // u16, bits
inline constexpr size_t kVendor = 119;          // 8 chars (manufacturer)
inline constexpr size_t kVendorSize = 8;
inline constexpr size_t kProduct = 127;  // 16 chars
inline constexpr size_t kProductSize = 16;
inline constexpr size_t kRevision = 143;  // 4 chars (firmware revision)
inline constexpr size_t kRevisionSize = 4;
inline constexpr size_t kSerial = 147;  // 8 chars (enclosure identification)
inline constexpr size_t kSerialSize = 8;
inline constexpr size_t kFanCount = 165;          // u8
inline constexpr size_t kPowerSupplyCount = 166;  // u8
inline constexpr size_t kSlotCount = 167;         // u8
inline constexpr size_t kDoorLockPresent = 168;   // u8
inline constexpr size_t kSensorCount = 169;       // u8
inline constexpr size_t kSpeakerPresent = 170;    // u8
inline constexpr size_t kDiagnostics = 171;       // text, power-on diagnostics
inline constexpr size_t kDiagnosticsSize = 32;
inline constexpr size_t kStatusArea = 234;  // fans, supplies, slots, door, speaker, sensors, alerts
inline constexpr uint8_t kBusUnknown = 255;
inline constexpr int kTemperatureBias = 10;  // sensor byte = degrees Fahrenheit + 10
inline constexpr unsigned kOverTemperatureBit = 7;
}  // namespace enclosure

enum EnclosureType : uint8_t { kEnclosureSafte = 2 };
enum EnclosureStatus : uint32_t { kEnclosureOk = 0, kEnclosureNotResponding = 1 };

// Raw status bytes of the status area, as the enclosure reports them.
enum FanRaw : uint8_t { kFanOk = 0, kFanFailed = 1, kFanNotInstalled = 0x80 };
enum PowerRaw : uint8_t {
  kPowerOn = 0,
  kPowerOff = 1,
  kPowerBadOn = 16,
  kPowerBadOff = 17,
  kPowerNoStatus = 33,
  kPowerNotInstalled = 0x80,
};
enum DoorRaw : uint8_t { kDoorLocked = 0, kDoorUnlocked = 1, kDoorNotInstalled = 0x80 };

// Where each part of an enclosure's status area lies, from its four counts. A
// layout whose area would not fit inside the 632-byte body is refused (nullopt):
// a reader that gets nullopt treats the status as not reported, and the writer
// never produces one.
struct EnclosureLayout {
  size_t fans;         // one byte per fan
  size_t supplies;     // one byte per power supply
  size_t slots;        // one byte per slot device
  size_t door;         // one byte
  size_t speaker;      // one byte
  size_t sensors;      // one signed byte per temperature sensor
  size_t alerts;       // u16 temperature-alert word
  size_t end;          // first byte after the area
};

inline std::optional<EnclosureLayout> MakeEnclosureLayout(size_t fans, size_t supplies,
                                                          size_t slots, size_t sensors) {
  EnclosureLayout l{};
  l.fans = enclosure::kStatusArea;
  l.supplies = l.fans + fans;
  l.slots = l.supplies + supplies;
  l.door = l.slots + slots;
  l.speaker = l.door + 1;
  l.sensors = l.speaker + 1;
  l.alerts = l.sensors + sensors;
  l.end = l.alerts + 2;
  if (l.end > kBodySize) return std::nullopt;
  return l;
}

// The layout of a received enclosure record (counts taken from the record).
inline std::optional<EnclosureLayout> EnclosureLayoutOf(const uint8_t* record) {
  return MakeEnclosureLayout(record[enclosure::kFanCount], record[enclosure::kPowerSupplyCount],
                             record[enclosure::kSlotCount], record[enclosure::kSensorCount]);
}

// ---- Helpers. ----

inline uint16_t KindOf(const uint8_t* record) { return platform::LoadU16(record + kKind); }

// A text slot that need not be terminated (vendor, serial numbers): writes at most
// `width` bytes and pads with NUL. Readers use LoadText with the same width.
inline void StoreFixedText(uint8_t* p, size_t width, std::string_view text) {
  size_t n = text.size() < width ? text.size() : width;
  std::memcpy(p, text.data(), n);
  std::memset(p + n, 0, width - n);
}

}  // namespace comp
}  // namespace vmr::api
