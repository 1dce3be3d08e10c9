/*
 * Builds a component's name and status line straight from its raw service record, with no console
 * objects involved, reusing the words the configuration views use. ComponentName and
 * ComponentStatus dispatch on the record's kind. Drive and spare records name a device by number,
 * and ComponentStatus asks the caller's lookup for that device's record to add its location and
 * state. The array and device helpers read fixed offsets of the record directly.
 */
#include "console/config/objects/record_texts.h"

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace arr = api::comp::array;
namespace dev = api::comp::device;
using platform::LoadU16;
using platform::LoadU32;

std::string ArrayRecordStatus(const uint8_t* array) {
  const uint32_t utility = array[arr::kUtility];
  // The base status comes from the same look the array views use, built from state, offline
  // reason, kind, utility code and the paused flag.
  std::string status = LookOfArray(LoadU32(array + arr::kState), LoadU32(array + arr::kOfflineReason),
                                   LoadU32(array + arr::kArrayKind), utility,
                                   array[arr::kFlags] & api::comp::kArrayPaused)
                           .status;
  // A running job appends its sentence and its percentage: a base status "Utility Running", name
  // "DATA", code 1 and 20 percent give "Utility Running, reconstructing array 'DATA' (20 %)".
  if (UtilityCodeRunning(utility)) {
    const std::string name = platform::LoadText(array + arr::kName, arr::kNameSize);
    status += Format(text::kUtilitySuffix, UtilitySentence(utility, name).c_str());
    status += " (" + Format(text::kPercent, array[arr::kUtilityPercent]) + ")";
  }
  return status;
}

std::string DeviceRecordLocation(const uint8_t* device) {
  // The location format comes from the string table and receives the channel letter and the SCSI
  // ID read as 16 bits.
  const std::string format(ConsoleString(kStrDriveLocation));
  return Format(format.c_str(), ChannelLetter(device[dev::kChannelNumber]).c_str(),
                LoadU16(device + dev::kScsiId));
}

std::string DeviceRecordState(const uint8_t* device) {
  // Only disks have a state word; any other peripheral type returns empty, which ComponentStatus
  // leaves off.
  if (LoadU16(device + dev::kPeripheralType) != api::comp::kPeriphDisk) return {};
  return DiskStateWord(LoadU32(device + dev::kState), device[dev::kStateFlags] & api::comp::kDevSpare);
}

std::string ComponentName(const uint8_t* r) {
  using namespace api::comp;
  using platform::LoadText;
  switch (api::comp::KindOf(r)) {
    case api::kKindServer: return LoadText(r + server::kName, server::kNameSize);
    case api::kKindAdapter: return LoadText(r + adapter::kModel, adapter::kModelSize);
    case api::kKindChannel: return Format(text::kChannelName, ChannelLetter(r[channel::kNumber]).c_str());
    case api::kKindDevice:
      // Vendor and product are both trimmed of trailing spaces before being joined by one space.
      return TrimRight(LoadText(r + dev::kVendor, dev::kVendorSize)) + " " +
             TrimRight(LoadText(r + dev::kProduct, dev::kProductSize));
    case api::kKindSingleDrive:
    case api::kKindMemberDrive: return LoadText(r + drive::kName, drive::kNameSize);
    case api::kKindArray: return LoadText(r + arr::kName, arr::kNameSize);
    case api::kKindArrayGroup: return LoadText(r + array_group::kName, array_group::kNameSize);
    case api::kKindSparePool: return LoadText(r + spare_pool::kName, spare_pool::kNameSize);
    case api::kKindSpare: return LoadText(r + spare::kName, spare::kNameSize);
    case api::kKindEnclosure: return LoadText(r + enclosure::kName, enclosure::kNameSize);
    default: return "";
  }
}

std::string ComponentStatus(const uint8_t* r, const PhysicalRecords& physical) {
  using namespace api::comp;
  // A device's line is its location, then two spaces and its state only when the state is not
  // empty.
  const auto device_text = [](const uint8_t* device) {
    const std::string state = DeviceRecordState(device);
    return DeviceRecordLocation(device) + (state.empty() ? "" : "  " + state);
  };
  uint32_t device = 0;
  switch (api::comp::KindOf(r)) {
    case api::kKindDevice: return device_text(r);
    case api::kKindArray: return ArrayRecordStatus(r);
    case api::kKindSingleDrive:
    case api::kKindMemberDrive: device = LoadU32(r + drive::kDevice); break;
    case api::kKindSpare: device = LoadU32(r + spare::kDevice); break;
    default: return "";
  }
  // An empty lookup function, or one returning null, leaves only "device N". The number is also
  // shown alone when the record found is not a device, so "device 5" becomes "device 5, Channel A,
  // SCSI ID 1  down" only with a real device record.
  const uint8_t* record = physical ? physical(device) : nullptr;
  const std::string number = "device " + std::to_string(device);
  return record && api::comp::KindOf(record) == api::kKindDevice ? number + ", " + device_text(record) : number;
}

}  // namespace vmr::console::config
