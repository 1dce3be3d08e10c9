/*
 * Maps the sheet string ids to fixed English texts, through a constant table ordered by id that is
 * checked at compile time to be in order and searched by SheetString with a binary search. The
 * texts hold printf directives (%s, %d, %01.2f, %c, %lu) for the callers to fill; the table itself
 * formats nothing. Only an id with an entry gives text; every other id gives an empty view.
 */
#include "console/core/files/sheet_strings.h"

#include <algorithm>
#include <iterator>

namespace vmr::console {

namespace {

// One id and its text. The view points at a string literal, so a text handed out stays valid for
// the whole run.
struct Entry {
  uint32_t id;
  std::string_view text;
};

// Sorted by id.
constexpr Entry kSheetStrings[] = {
    {kStrPowerOnYears, "%01.2f hours ( approx. %d year(s), %d month(s), %d day(s) )"},
    {kStrPowerOnMonths, "%01.2f hours ( approx. %d month(s), %d day(s) )"},
    {kStrPowerOnDays, " %01.2f hours ( %d day(s), %d hour(s), %d minute(s) )"},
    {kStrPowerOnHours, "%01.2f hours ( %d hour(s), %d minute(s) )"},
    {kStrPowerOnMinutes, "%01.2f hours ( %d minute(s) )"},
    {kStrCountNo, "No"},
    {kStrFanOk, "OK"},
    {kStrFanMalfunctioning, "Malfunctioning"},
    {kStrFanUnknown, "Unknown"},
    {kStrSupplyOff, "Off"},
    {kStrSupplyOn, "On"},
    {kStrSupplyBadOn, "Bad state on"},
    {kStrSupplyBadOff, "Bad state off"},
    {kStrSupplyNotReported, "Installed (status not reported)"},
    {kStrDedicatedTo, "Dedicated to '%s'"},
    {kStrPoolSpareTitle, "Pool spare"},
    {kStrSupplyUnknown, "Unknown"},
    {kStrNotAvailableBus, "Not Available"},
    {kStrEnclosureHeader, "Bus = %s : Chan = %c : SCSI ID = %d : LUN = %d "},
    {kStrEnclNotAvailable, "Not available"},
    {kStrWithinRange, "Within range"},
    {kStrOutOfRange, "Out of range"},
    {kStrCelsius, "Celsius"},
    {kStrFahrenheit, "Fahrenheit"},
    {kStrDegreesC, "%i  \xC2\xB0" "C"},
    {kStrDegreesF, "%i  \xC2\xB0" "F"},
    {kStrTemperatureIndicators, "Temperature Indicators"},
    {kStrThresholdIndicators, "Threshold Indicators"},
    {kStrInstalled, "Installed"},
    {kStrNotInstalled, "Not installed"},
    {kStrLocked, "Locked"},
    {kStrUnlocked, "Unlocked"},
    {kStrDoorUnknown, "Unknown"},
    {kStrEnclConfigChanged, "The configuration has changed.\nThis dialog will now  close."},
    {kStrComponentNotInstalled, "Not installed"},
    {kStrEnclBusUnknown, "Unknown"},
    {kStrEnclNotResponding,
     "This enclosure device is no longer responding.\n The dialog will now close."},
    {kStrEnclosureClose, "Close"},
    {kStrInvalidPausePeriod, "Invalid pause period."},
    {kStrCannotPause, "Cannot pause I/O!"},
    {kStrNameEmpty, "Array name can not be empty"},
    {kStrSettingNameEmpty, "Performance settings name can not be empty"},
    {kStrSettingNameTooLong, "The performance settings name must not exceed %d characters."},
    {kStrSettingMustRename, "The Performance Setting name must be changed for these settings."},
    {kStrBatteryGood, "Good"},
    {kStrBatteryLow, "Low"},
    {kStrBatteryNone, "No battery present"},
    {kStrBatteryReconditioning, "Reconditioning"},
    {kStrSettingExists, "This Performance Setting name already exists. Please enter different name."},
    {kStrCreateNewSetting, "Do you really want to create a new setting?"},
    {kStrWriteBackAboveThrough, "Write Back cache can not be bigger than Write Through cache."},
    {kStrCacheEnabled, "Enabled"},
    {kStrCacheDisabled, "Disabled"},
    {kStrLunQuestion, "Are you sure you want to change the Logical Unit Number(LUN)?"},
    {kStrCacheStateLabel, "Cache state:"},
    {kStrBatteryLabel, "Battery:"},
    {kStrDeviceInfoCaption, "SCSI Information"},
    {kStrNone, "None"},
    {kStrArrayInfoCaption, "Array Information"},
    {kStrAdapterInfoCaption, "Controller Information"},
    {kStrAdapterTitle, "%s, Version %d.%d"},
    {kStrInfoSheetClose, "Close"},
    {kStrKbFigure, "%lu KB"},
    {kStrIndexLabel, "Index:"},
};

// The lookup below relies on this order: a row added out of place stops the build instead of
// making the ids after it unreachable. Equal ids pass the check, and the search then finds the
// first of them.
static_assert(std::is_sorted(std::begin(kSheetStrings), std::end(kSheetStrings),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

}  // namespace

// lower_bound gives the first entry whose id is not below the one asked for. For 490, which lies
// between kStrCountNo (485) and kStrFanOk (492), it lands on 492.
std::string_view SheetString(uint32_t id) {
  auto it = std::lower_bound(std::begin(kSheetStrings), std::end(kSheetStrings), id,
                             [](const Entry& e, uint32_t v) { return e.id < v; });
  // An id above the last one (61601) reaches the end of the table, and a landing on another id is
  // a miss; both give an empty view rather than a read past the table.
  return it != std::end(kSheetStrings) && it->id == id ? it->text : std::string_view();
}

}  // namespace vmr::console
