// What the enclosure's two pages show, without a screen: the header, the identity and
// status fields, the subsystem counts, and one list of items each for temperature
// sensors, fans and power supplies, every item with its state text and picture.
//
// What a caller may rely on: every value the enclosure does not report is shown as
// "Not available" or "Unknown"; nothing here reads outside the enclosure's record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmr::console::config {

class RUIEncl;

// The state pictures of the component trees and of the counts.
enum ComponentPicture : int32_t {
  kPicComponentOk = 0,
  kPicComponentFault,
  kPicComponentAbsent,
  kPicComponentUnknown,
};
// The door-lock icons.
enum DoorPicture : int32_t {
  kPicDoorLocked = 278,
  kPicDoorUnlocked = 279,
  kPicDoorNotInstalled = 280,
  kPicDoorUnknown = 282,
};

enum class TemperatureUnit { kCelsius, kFahrenheit };

struct ComponentItem {
  std::string text;
  int32_t picture = kPicComponentUnknown;
  int index = 0;
  int status = 0;
  bool operator==(const ComponentItem&) const = default;
};

struct EnclosureInformation {
  std::string header;
  std::string type, manufacturer, product, identification, firmware, diagnostics;
  std::string power_on_cycles;
  std::string power_on_time;
  std::string door_lock;
  int32_t door_picture = kPicDoorUnknown;
  std::string speaker;
  // Temperature sensors, fans, power supplies, slots: the count or "No", and a picture.
  std::string counts[4];
  int32_t count_pictures[4] = {};
};

std::string EnclosureHeader(const RUIEncl& encl);
// The power-on time of `minutes` (0: "Not available").
std::string PowerOnTimeText(uint32_t minutes);
// Degrees Fahrenheit as shown in `unit`: Celsius is (F x 5 - 160) / 9, truncated.
std::string TemperatureText(int fahrenheit, TemperatureUnit unit);
// A fan's and a power supply's status text and picture, by the decoded status.
ComponentItem FanItem(int index, int status);
ComponentItem PowerSupplyItem(int index, int status);

EnclosureInformation DescribeEnclosure(const RUIEncl& encl);
std::vector<ComponentItem> FanItems(const RUIEncl& encl);
std::vector<ComponentItem> PowerSupplyItems(const RUIEncl& encl);
std::vector<ComponentItem> TemperatureItems(const RUIEncl& encl, TemperatureUnit unit);

// What the open enclosure sheet does with a notification naming an element.
enum class SheetNotice { kNone, kRefresh, kCloseConfigChanged, kCloseNotResponding };
// The configuration changed (the document's flag) closes it first; a notification
// about another enclosure changes nothing; the enclosure not responding closes it;
// else the pages re-read the enclosure.
SheetNotice EnclosureSheetNotice(bool config_changed, bool names_this_enclosure,
                                 bool enclosure_responding);

}  // namespace vmr::console::config
