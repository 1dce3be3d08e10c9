// What the console says of a component from its record alone, for programs that read
// the service's records without the console's objects (vmrprobe, the many-host demo):
// the same words as the configuration window's views.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vmr::console::config {

// An array's status, with the job that runs on it and how far it is:
// "Critical", "Utility Running, reconstructing array 'DATA' (20 %)".
std::string ArrayRecordStatus(const uint8_t* array);
// A device's place on its adapter: "Channel A, SCSI ID 1".
std::string DeviceRecordLocation(const uint8_t* device);
// A disk's state word ("OK", "down", "failed spare", "in recovery"...); empty for
// other devices.
std::string DeviceRecordState(const uint8_t* device);

// The component's own name (a device's vendor and product, "Channel A" for a
// channel); empty for kinds without one.
std::string ComponentName(const uint8_t* record);
// What one line shows of a component besides its kind and name: a device's place
// and state ("Channel A, SCSI ID 1  down"), an array's status, a drive's or spare's
// device with its place and state ("device 5, Channel A, SCSI ID 1  down").
// `physical` finds a physical component's record by its number (null when unknown).
using PhysicalRecords = std::function<const uint8_t*(uint32_t number)>;
std::string ComponentStatus(const uint8_t* record, const PhysicalRecords& physical);

}  // namespace vmr::console::config
