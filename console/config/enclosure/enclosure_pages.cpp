/*
 * Turns an enclosure object's readings into the texts and picture codes of its two pages, with no
 * screen involved. DescribeEnclosure fills the header, the identity fields, the power-on figures,
 * the door and speaker states and the four subsystem counts, using EnclosureHeader and
 * PowerOnTimeText. FanItems, PowerSupplyItems and TemperatureItems build one item per reported
 * unit through FanItem, PowerSupplyItem and TemperatureText. When the enclosure has no record,
 * every list is empty and every count shows the no-count text. EnclosureSheetNotice separately
 * decides what an open sheet does with a notification.
 */
#include "console/config/enclosure/enclosure_pages.h"

#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_encl.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"
#include "console/core/model/enclosure_element.h"

namespace vmr::console::config {

namespace {
// Every console text is copied out of the string table, so a result never refers to table storage.
std::string S(uint32_t id) { return std::string(ConsoleString(id)); }
constexpr uint32_t kUnknownBus = 255;
// 525960 is 365.25 days of 1440 minutes and 43830 is a twelfth of that, so twelve months make
// exactly one year.
constexpr uint32_t kMinutesPerYear = 525960;
constexpr uint32_t kMinutesPerMonth = 43830;
constexpr uint32_t kMinutesPerDay = 1440;

// A zero count shows the kStrCountNo text rather than "0".
std::string Count(uint32_t n) { return n ? Format("%d", static_cast<int>(n)) : S(kStrCountNo); }
}  // namespace

std::string EnclosureHeader(const RUIEncl& e) {
  const uint32_t bus = e.GetBusNumber();
  // Bus 255, and any value of 0xFFFF or more, shows the unknown-bus text instead of a number.
  const std::string bus_text = bus == kUnknownBus || bus > 0xFFFF - 1
                                   ? S(kStrEnclBusUnknown)
                                   : Format("%u", bus);
  const uint32_t channel = e.GetChannelNumber();
  // Channels 0 to 25 become 'A' to 'Z', so channel 2 reads 'C'; 26 and above read '?'.
  const char letter = channel < 26 ? static_cast<char>('A' + channel) : '?';
  return Format(S(kStrEnclosureHeader).c_str(), bus_text.c_str(), letter,
                static_cast<int>(e.GetScsiId()), static_cast<int>(e.GetLun()));
}

std::string PowerOnTimeText(uint32_t m) {
  if (m == 0) return S(kStrEnclNotAvailable);
  // The total in hours is always passed first; the broken-down parts follow, and only the largest
  // nonzero unit picks the format. For example, 100000 minutes gives 0 years, 2 months (87660), 8
  // days (11520) and 13 h 40 min, so the months format prints about 1666.67 hours, 2 months and 8
  // days.
  const double hours = m / 60.0;
  const int years = static_cast<int>(m / kMinutesPerYear);
  uint32_t rest = m % kMinutesPerYear;
  const int months = static_cast<int>(rest / kMinutesPerMonth);
  rest %= kMinutesPerMonth;
  const int days = static_cast<int>(rest / kMinutesPerDay);
  rest %= kMinutesPerDay;
  const int h = static_cast<int>(rest / 60);
  const int minutes = static_cast<int>(rest % 60);
  if (years) return Format(S(kStrPowerOnYears).c_str(), hours, years, months, days);
  if (months) return Format(S(kStrPowerOnMonths).c_str(), hours, months, days);
  if (days) return Format(S(kStrPowerOnDays).c_str(), hours, days, h, minutes);
  if (h) return Format(S(kStrPowerOnHours).c_str(), hours, h, minutes);
  return Format(S(kStrPowerOnMinutes).c_str(), hours, minutes);
}

std::string TemperatureText(int f, TemperatureUnit unit) {
  if (unit == TemperatureUnit::kFahrenheit) return Format(S(kStrDegreesF).c_str(), f);
  // Integer division truncates toward zero: 212 F gives 900 / 9 = 100, 100 F gives 340 / 9 = 37,
  // and 0 F gives -160 / 9 = -17.
  return Format(S(kStrDegreesC).c_str(), (f * 5 - 160) / 9);
}

// The texts say what the enclosure reports, by the element's names for the decoded
// states: a unit reported as not installed reads "Not installed", and a state the
// element does not know (decoded as 0) reads "Unknown".
ComponentItem FanItem(int index, int status) {
  // The raw status is kept next to the text, so a caller can still compare items by state.
  ComponentItem i;
  i.index = index;
  i.status = status;
  switch (status) {
    case kFanOperational: i.text = S(kStrFanOk), i.picture = kPicComponentOk; break;
    case kFanMalfunctioning: i.text = S(kStrFanMalfunctioning), i.picture = kPicComponentFault; break;
    case kFanAbsent: i.text = S(kStrComponentNotInstalled), i.picture = kPicComponentAbsent; break;
    default: i.text = S(kStrFanUnknown), i.picture = kPicComponentUnknown; break;
  }
  return i;
}

// Only a supply that is on counts as OK. Off and both bad states show the fault picture, and a
// state the supply does not report shows the unknown one.
ComponentItem PowerSupplyItem(int index, int status) {
  ComponentItem i;
  i.index = index;
  i.status = status;
  switch (status) {
    case kPowerStatusOn: i.text = S(kStrSupplyOn), i.picture = kPicComponentOk; break;
    case kPowerStatusOff: i.text = S(kStrSupplyOff), i.picture = kPicComponentFault; break;
    case kPowerStatusBadOn: i.text = S(kStrSupplyBadOn), i.picture = kPicComponentFault; break;
    case kPowerStatusBadOff: i.text = S(kStrSupplyBadOff), i.picture = kPicComponentFault; break;
    case kPowerStatusNotReported: i.text = S(kStrSupplyNotReported), i.picture = kPicComponentUnknown; break;
    case kPowerStatusAbsent: i.text = S(kStrComponentNotInstalled), i.picture = kPicComponentAbsent; break;
    default: i.text = S(kStrSupplyUnknown), i.picture = kPicComponentUnknown; break;
  }
  return i;
}

EnclosureInformation DescribeEnclosure(const RUIEncl& e) {
  EnclosureInformation d;
  d.header = EnclosureHeader(e);
  d.type = e.TypeText();
  d.manufacturer = e.GetManufacturer();
  d.product = e.GetProduct();
  d.identification = e.GetIdentification();
  d.firmware = e.GetFirmwareRevision();
  d.diagnostics = e.GetDiagnostics();
  const uint32_t cycles = e.GetPowerOnCycles();
  // Zero cycles is treated as not reported and reads as not available.
  d.power_on_cycles = cycles ? Format("%d", static_cast<int>(cycles)) : S(kStrEnclNotAvailable);
  d.power_on_time = PowerOnTimeText(e.GetPowerOnMinutes());
  switch (e.GetDoorLockStatus()) {
    case kDoorAbsent: d.door_lock = S(kStrNotInstalled), d.door_picture = kPicDoorNotInstalled; break;
    case kDoorStatusLocked: d.door_lock = S(kStrLocked), d.door_picture = kPicDoorLocked; break;
    case kDoorStatusUnlocked: d.door_lock = S(kStrUnlocked), d.door_picture = kPicDoorUnlocked; break;
    default: d.door_lock = S(kStrDoorUnknown), d.door_picture = kPicDoorUnknown; break;
  }
  // The speaker state needs the enclosure element's own type. A missing or differently typed
  // element reads as not installed.
  const auto* element = dynamic_cast<const REnclosureElement*>(e.Element());
  d.speaker = S(element && element->SpeakerPresent() ? kStrInstalled : kStrNotInstalled);
  const bool present = e.HasRecord();
  // Without a record, all four counts stay 0, which later yields the no-count text and the absent
  // picture.
  const uint32_t counts[4] = {present ? e.GetTemperatureSensorCount() : 0,
                              present ? e.GetFanCount() : 0,
                              present ? e.GetPowerSupplyCount() : 0,
                              present ? e.GetSlotCount() : 0};
  bool over_temperature = false;
  // Temperature health fails if any single sensor alerts or the enclosure reports over-temperature
  // as a whole. Slots have no health reading and are always taken as healthy.
  for (uint32_t i = 0; i < counts[0]; ++i) over_temperature |= e.IsTemperatureAlert(static_cast<int>(i));
  const bool healthy[4] = {!over_temperature && !e.IsOverTemperature(), e.AllFansOK(),
                           e.AllPowerSuppliesOK(), true};
  for (int k = 0; k < 4; ++k) {
    d.counts[k] = Count(counts[k]);
    // A count of 0 always shows the absent picture whatever the health. Otherwise health chooses
    // OK or fault: three fans with AllFansOK false show "3" with the fault picture.
    d.count_pictures[k] =
        counts[k] == 0 ? kPicComponentAbsent : healthy[k] ? kPicComponentOk : kPicComponentFault;
  }
  return d;
}

std::vector<ComponentItem> FanItems(const RUIEncl& e) {
  std::vector<ComponentItem> out;
  // Each list needs the record, because the counts and per-unit readings come from it.
  if (!e.HasRecord()) return out;
  for (uint32_t i = 0; i < e.GetFanCount(); ++i)
    out.push_back(FanItem(static_cast<int>(i), e.GetFanStatus(static_cast<int>(i))));
  return out;
}

std::vector<ComponentItem> PowerSupplyItems(const RUIEncl& e) {
  std::vector<ComponentItem> out;
  if (!e.HasRecord()) return out;
  for (uint32_t i = 0; i < e.GetPowerSupplyCount(); ++i)
    out.push_back(PowerSupplyItem(static_cast<int>(i), e.GetPowerSupplyStatus(static_cast<int>(i))));
  return out;
}

std::vector<ComponentItem> TemperatureItems(const RUIEncl& e, TemperatureUnit unit) {
  std::vector<ComponentItem> out;
  if (!e.HasRecord()) return out;
  for (uint32_t i = 0; i < e.GetTemperatureSensorCount(); ++i) {
    ComponentItem item;
    item.index = static_cast<int>(i);
    const bool alert = e.IsTemperatureAlert(item.index);
    // Status is 1 for a sensor in alert and 0 otherwise, matching the picture.
    item.status = alert ? 1 : 0;
    item.text = TemperatureText(e.GetTemperature(item.index), unit);
    item.picture = alert ? kPicComponentFault : kPicComponentOk;
    out.push_back(std::move(item));
  }
  return out;
}

SheetNotice EnclosureSheetNotice(bool config_changed, bool names_this_enclosure,
                                 bool enclosure_responding) {
  // A configuration change wins over everything else, even a notification about another enclosure.
  if (config_changed) return SheetNotice::kCloseConfigChanged;
  if (!names_this_enclosure) return SheetNotice::kNone;
  return enclosure_responding ? SheetNotice::kRefresh : SheetNotice::kCloseNotResponding;
}

}  // namespace vmr::console::config
