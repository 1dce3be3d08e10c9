// The texts of the configuration window's information sheets, status pages, small
// command dialogs, caching dialogs and enclosure pages, by their string id. They are
// kept apart from the main table so that each group of windows adds its own block;
// ConsoleString answers them too.
#pragma once

#include <cstdint>
#include <string_view>

namespace vmr::console {

enum SheetStringId : uint32_t {
  kStrPowerOnYears = 480,
  kStrPowerOnMonths = 481,
  kStrPowerOnDays = 482,
  kStrPowerOnHours = 483,
  kStrPowerOnMinutes = 484,
  kStrCountNo = 485,
  kStrFanOk = 492,
  kStrFanMalfunctioning = 493,
  kStrFanUnknown = 495,
  kStrSupplyOff = 496,
  kStrSupplyOn = 497,
  kStrSupplyBadOn = 498,
  kStrSupplyBadOff = 499,
  kStrSupplyNotReported = 500,
  kStrDedicatedTo = 518,
  kStrPoolSpareTitle = 519,
  kStrSupplyUnknown = 524,
  kStrNotAvailableBus = 615,
  kStrEnclosureHeader = 1147,
  kStrEnclNotAvailable = 1148,
  kStrWithinRange = 1149,
  kStrOutOfRange = 1150,
  kStrCelsius = 1151,
  kStrFahrenheit = 1152,
  kStrDegreesC = 1154,
  kStrDegreesF = 1155,
  kStrTemperatureIndicators = 1156,
  kStrThresholdIndicators = 1157,
  kStrInstalled = 1158,
  kStrNotInstalled = 1159,
  kStrLocked = 1160,
  kStrUnlocked = 1161,
  kStrDoorUnknown = 1162,
  kStrEnclConfigChanged = 1163,
  kStrComponentNotInstalled = 1164,
  kStrEnclBusUnknown = 1168,
  kStrEnclNotResponding = 1203,
  kStrEnclosureClose = 1215,
  kStrInvalidPausePeriod = 61278,
  kStrCannotPause = 61279,
  kStrRenameQuestion = 61286,
  kStrNameEmpty = 61287,
  kStrNameDuplicate = 61288,
  kStrSettingNameEmpty = 61361,
  kStrSettingNameTooLong = 61365,
  kStrSettingMustRename = 61376,
  kStrBatteryGood = 61379,
  kStrBatteryLow = 61380,
  kStrBatteryNone = 61381,
  kStrBatteryReconditioning = 61382,
  kStrSettingExists = 61393,
  kStrCreateNewSetting = 61394,
  kStrWriteBackAboveThrough = 61395,
  kStrCacheEnabled = 61515,
  kStrCacheDisabled = 61516,
  kStrLunQuestion = 61517,
  kStrCacheStateLabel = 61518,
  kStrBatteryLabel = 61519,
  kStrDeviceInfoCaption = 61535,
  kStrNone = 61536,
  kStrArrayInfoCaption = 61537,
  kStrAdapterInfoCaption = 61544,
  kStrAdapterTitle = 61545,
  kStrInfoSheetClose = 61546,
  kStrAssignedCacheRange = 61577,
  kStrKbFigure = 61592,
  kStrIndexLabel = 61601,
};

// An empty text for an id this block does not hold.
std::string_view SheetString(uint32_t id);

}  // namespace vmr::console
