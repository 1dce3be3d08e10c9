// The commands that the configuration window offers for a selected object: the
// context menu of each kind, in its order, each item enabled by the object's own test
// in its present state, and the titles of the main window's object menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmr::console::config {

class RUIData;

enum ConfigCommand : uint32_t {
  kIdCreateArray = 33007,
  kIdCreateSpare = 33008,
  kIdRescan = 33009,
  kIdUnblinkAll = 33010,
  kIdArrayInformation = 33012,
  kIdArrayInitialize = 33013,
  kIdArrayVerify = 33014,
  kIdArrayReconstruct = 33015,
  kIdArrayForceSpare = 33016,
  kIdArrayExpand = 33017,
  kIdArrayOptimize = 33018,
  kIdArrayMonitor = 33019,
  kIdArrayFirstVirtual = 33020,
  kIdArrayRename = 33021,
  kIdArrayPause = 33022,
  kIdArrayBlink = 33023,
  kIdArrayReactivate = 33024,
  kIdArrayDelete = 33025,
  kIdSpareInformation = 33026,
  kIdSpareBlink = 33027,
  kIdSpareTest = 33028,
  kIdSpareDelete = 33029,
  kIdAdapterInformation = 33030,
  kIdAdapterMonitor = 33031,
  kIdAdapterCaching = 33032,
  kIdChannelInformation = 33033,
  kIdChannelMonitor = 33034,
  kIdDeviceInformation = 33035,
  kIdDeviceBlink = 33036,
  kIdDevicePause = 33037,
  kIdDeviceDown = 33038,
  kIdDeviceMonitor = 33039,
  kIdDeviceCheckPartition = 33040,
  kIdAdapterBattery = 33042,
  kIdArrayCheckPartition = 33043,
  kIdEnclosureInformation = 33052,
  kIdArrayChangeLun = 33054,
  kIdCloseToolbar = 33057,
  kIdArrayDedicatedSpare = 33136,
};

struct MenuItem {
  uint32_t command = 0;
  uint32_t text_id = 0;
  std::string text;
  bool enabled = false;
  bool separator_after = false;
};

// The context menu of `object` (null or the server: the four server commands).
std::vector<MenuItem> BuildContextMenu(RUIData* object);
// The string id of the object menu's title; 0 for none (no object, the server).
uint32_t SelectionMenuTitle(const RUIData* object);
// The command that the Delete key posts for the object (33025 or 33029), or 0.
uint32_t DeleteKeyCommand(RUIData* object);

}  // namespace vmr::console::config
