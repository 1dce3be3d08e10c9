#include "snmp/tests/fake_service.h"

#include <cstring>

#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::snmp::testing {

namespace comp = api::comp;
using platform::StoreU16;
using platform::StoreU32;
using platform::StoreU8;

// The counter is shared by both tables, so indexes never repeat across them, and the first call
// ever returns 1. The record starts zero-filled, with only its kind set.
uint32_t FakeService::Add(std::vector<Item>& table, uint16_t kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item{next_index_++, {}};
  StoreU16(item.record.data() + comp::kKind, kind);
  table.push_back(item);
  return item.index;
}

// The same item, with the same index, heads both tables, so a fetch of its index succeeds in
// either.
uint32_t FakeService::AddServer() {
  uint32_t index = Add(physical_, api::kKindServer);
  std::lock_guard<std::mutex> lock(mutex_);
  logical_.push_back(physical_.back());
  return index;
}

uint32_t FakeService::AddAdapter(const std::string& name, uint16_t major, uint16_t minor,
                                 uint32_t state) {
  uint32_t i = Add(physical_, api::kKindAdapter);
  // The pointer points into the vector, so a later Add may move it; the fields are written before
  // anything else is added.
  uint8_t* r = Physical(i)->record.data();
  platform::StoreText(r + comp::adapter::kModel, comp::adapter::kModelSize, name);
  StoreU16(r + comp::adapter::kFirmwareMajor, major);
  StoreU16(r + comp::adapter::kFirmwareMinor, minor);
  StoreU32(r + comp::adapter::kState, state);
  return i;
}

uint32_t FakeService::AddChannel(uint32_t adapter, uint32_t max_devices, uint16_t bus_width) {
  uint32_t i = Add(physical_, api::kKindChannel);
  uint8_t* r = Physical(i)->record.data();
  StoreU32(r + comp::channel::kMaxDevices, max_devices);
  StoreU16(r + comp::channel::kBusWidth, bus_width);
  // A channel is always linked under its adapter; a device or enclosure built with channel 0 has
  // no physical link at all.
  AddConnection(ConnectionTable::kPhysical, adapter, i);
  return i;
}

uint32_t FakeService::AddDevice(uint32_t channel, uint16_t scsi_id, uint32_t blocks,
                                uint32_t state, uint16_t peripheral) {
  uint32_t i = Add(physical_, api::kKindDevice);
  uint8_t* r = Physical(i)->record.data();
  StoreU16(r + comp::device::kPeripheralType, peripheral);
  StoreU16(r + comp::device::kScsiId, scsi_id);
  StoreU32(r + comp::device::kCapacityBlocks, blocks);
  StoreU32(r + comp::device::kState, state);
  comp::StoreFixedText(r + comp::device::kVendor, 8, "QUENDA");
  comp::StoreFixedText(r + comp::device::kProduct, 16, "QD-9100LW");
  comp::StoreFixedText(r + comp::device::kRevision, 4, "0004");
  StoreU16(r + comp::device::kBusWidth, 16);
  StoreU8(r + comp::device::kTransferRate, 40);
  if (channel != 0) AddConnection(ConnectionTable::kPhysical, channel, i);
  return i;
}

uint32_t FakeService::AddEnclosure(uint32_t channel, uint8_t type, const std::string& name,
                                   uint8_t scsi_id) {
  uint32_t i = Add(physical_, api::kKindEnclosure);
  uint8_t* r = Physical(i)->record.data();
  StoreU8(r + comp::enclosure::kType, type);
  StoreU8(r + comp::enclosure::kScsiId, scsi_id);
  StoreU16(r + comp::enclosure::kBusWidth, 8);
  platform::StoreText(r + comp::enclosure::kName, comp::enclosure::kNameSize, name);
  if (channel != 0) AddConnection(ConnectionTable::kPhysical, channel, i);
  return i;
}

uint32_t FakeService::AddArray(const std::string& name, uint32_t raid_type, uint32_t members,
                               uint32_t group, uint32_t state) {
  uint32_t i = Add(logical_, api::kKindArray);
  uint8_t* r = Logical(i)->record.data();
  platform::StoreText(r + comp::array::kName, comp::array::kNameSize, name);
  StoreU32(r + comp::array::kRaidType, raid_type);
  StoreU32(r + comp::array::kMemberCount, members);
  StoreU32(r + comp::array::kGroupNumber, group);
  StoreU32(r + comp::array::kState, state);
  return i;
}

// A member gets two links: under its array in the logical list and under its device in the
// physical-to-logical list.
uint32_t FakeService::AddMember(uint32_t array, uint32_t device) {
  uint32_t i = Add(logical_, api::kKindMemberDrive);
  uint8_t* r = Logical(i)->record.data();
  StoreU32(r + comp::drive::kDevice, device);
  StoreU32(r + comp::drive::kArray, array);
  AddConnection(ConnectionTable::kLogical, array, i);
  AddConnection(ConnectionTable::kPhysicalToLogical, device, i);
  return i;
}

uint32_t FakeService::AddSingle(uint32_t device) {
  uint32_t i = Add(logical_, api::kKindSingleDrive);
  StoreU32(Logical(i)->record.data() + comp::drive::kDevice, device);
  AddConnection(ConnectionTable::kPhysicalToLogical, device, i);
  return i;
}

// An array of 0 leaves a spare with no logical link, as a spare that belongs to no array.
uint32_t FakeService::AddSpare(uint32_t device, uint32_t type, uint32_t group, uint32_t array) {
  uint32_t i = Add(logical_, api::kKindSpare);
  uint8_t* r = Logical(i)->record.data();
  StoreU32(r + comp::spare::kDevice, device);
  StoreU32(r + comp::spare::kType, type);
  StoreU32(r + comp::spare::kGroupNumber, group);
  StoreU32(r + comp::spare::kArray, array);
  if (array != 0) AddConnection(ConnectionTable::kLogical, array, i);
  return i;
}

void FakeService::AddConnection(ConnectionTable table, uint32_t back, uint32_t forward) {
  std::lock_guard<std::mutex> lock(mutex_);
  api::ApiConnection c{};
  // The first index goes in the upper slot and the second in the lower one, so callers pass
  // parent, then child.
  StoreU32(c.data() + api::kConnUpper, back);
  StoreU32(c.data() + api::kConnLower, forward);
  switch (table) {
    case ConnectionTable::kPhysical: phys_conn_.push_back(c); break;
    case ConnectionTable::kLogical: log_conn_.push_back(c); break;
    case ConnectionTable::kPhysicalToLogical: phys_log_conn_.push_back(c); break;
  }
}

// A linear search that gives nullptr for an index not in this table.
Item* FakeService::Physical(uint32_t index) {
  for (Item& i : physical_)
    if (i.index == index) return &i;
  return nullptr;
}

Item* FakeService::Logical(uint32_t index) {
  for (Item& i : logical_)
    if (i.index == index) return &i;
  return nullptr;
}

uint32_t FakeService::GetGlobalPath(std::string* path) {
  *path = global_path;
  return api::kStatusOk;
}

uint32_t FakeService::GetTimeStamp(uint32_t* stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The call is counted even when it fails, and on failure the stamp is left untouched.
  ++time_stamp_calls;
  if (stamp_status != api::kStatusOk) return stamp_status;
  *stamp = stamp_;
  return api::kStatusOk;
}

uint32_t FakeService::GetNextComponent(ComponentTable table, uint32_t* cursor,
                                       api::ApiComponent* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An injected loss is used up one physical call at a time, before the cursor is read; logical
  // enumerations never see it.
  if (table == ComponentTable::kPhysical && connection_lost_passes > 0) {
    --connection_lost_passes;
    return kStatusConnectionLost;
  }
  const auto& items = table == ComponentTable::kPhysical ? physical_ : logical_;
  size_t next = 0;
  // A cursor of 0 starts at the front; any other cursor is the index last returned. With indexes
  // 1, 2, 3 and cursor 2, next stops at 1, moves to 2 and returns index 3. A cursor matching no
  // item runs next past the end, which ends the enumeration.
  if (*cursor != 0) {
    while (next < items.size() && items[next].index != *cursor) ++next;
    ++next;
  }
  if (next >= items.size()) return api::kStatusEndOfEnumeration;
  *record = items[next].record;
  // The stamp is written into the copy handed out, so a MoveStamp shows up in every record
  // enumerated after it.
  platform::StoreU32(record->data() + comp::kConfigStamp, stamp_);
  *cursor = items[next].index;
  return api::kStatusOk;
}

uint32_t FakeService::GetComponent(ComponentTable table, uint32_t index,
                                   api::ApiComponent* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The injected status applies to every fetch, whether the index exists or not.
  if (component_status != api::kStatusOk) return component_status;
  const auto& items = table == ComponentTable::kPhysical ? physical_ : logical_;
  for (const Item& i : items) {
    if (i.index != index) continue;
    *record = i.record;
    return api::kStatusOk;
  }
  return api::kStatusNoSuchComponent;
}

uint32_t FakeService::GetNextConnection(ConnectionTable table, uint32_t* cursor,
                                        api::ApiConnection* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any table other than physical or logical reads the physical-to-logical list.
  const auto& list = table == ConnectionTable::kPhysical ? phys_conn_
                     : table == ConnectionTable::kLogical ? log_conn_
                                                          : phys_log_conn_;
  // Unlike component cursors, this cursor is a position in the list: it starts at 0 and goes up by
  // one each call.
  if (*cursor >= list.size()) return api::kStatusEndOfEnumeration;
  *record = list[*cursor];
  ++*cursor;
  return api::kStatusOk;
}

uint32_t FakeService::GetProfilerStatistics(
    std::span<uint8_t, api::profiler::kSize> record) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++statistics_calls;
  // The request's fields are kept before the status check, so a test can see what was asked even
  // when the call is made to fail.
  last_selector = platform::LoadU32(record.data() + api::profiler::kSelector);
  last_sub_selector = platform::LoadU32(record.data() + api::profiler::kSubSelector);
  last_stat_index = platform::LoadU32(record.data() + api::profiler::kIndex);
  last_stat_kind = platform::LoadU32(record.data() + api::profiler::kKind);
  if (statistics_status != api::kStatusOk) return statistics_status;
  StoreU32(record.data() + api::profiler::kValue, statistics_value);
  return api::kStatusOk;
}

uint32_t FakeService::RegisterEventCallbackAll(api::EventCallback callback) {
  // A failed registration keeps no callback, so registered() stays false.
  if (register_status != api::kStatusOk) return register_status;
  callback_ = std::move(callback);
  return api::kStatusOk;
}

uint32_t FakeService::UnregisterEventCallback() {
  callback_ = nullptr;
  return api::kStatusOk;
}

void FakeService::Deliver(const api::ApiEvent& event) {
  // The callback runs on the caller's thread; with none registered the event is dropped.
  if (callback_) callback_(&event);
}

api::ApiEvent MakeEvent(uint16_t category, const std::string& file, uint32_t number,
                        uint8_t severity, uint32_t component) {
  api::ApiEvent e{};
  // One counter serves every event made in the process, so each event gets a larger number than
  // the one before.
  static uint32_t sequence = 0;
  StoreU32(e.data() + api::kEvNumber, ++sequence);
  StoreU8(e.data() + api::kEvSeverity, severity);
  StoreU16(e.data() + api::kEvCategory, category);
  StoreU32(e.data() + api::kEvPhysicalIndex, component);
  platform::StoreText(e.data() + api::kEvMessageFile, api::kEvMessageFileSize, file);
  StoreU32(e.data() + api::kEvMessageNumber, number);
  return e;
}

void AddArg(api::ApiEvent& e, uint32_t type, uint32_t value) {
  // The argument count byte picks the next slot: with two arguments stored, the new one goes at
  // kEvArgs + 2 * kEvArgSize, with its type in the first four bytes and its value in the next
  // four.
  uint8_t count = e[api::kEvArgCount];
  uint8_t* arg = e.data() + api::kEvArgs + count * api::kEvArgSize;
  StoreU32(arg, type);
  StoreU32(arg + 4, value);
  e[api::kEvArgCount] = static_cast<uint8_t>(count + 1);
}

void AddStringArg(api::ApiEvent& e, const std::string& text) {
  // Strings are packed one after another from the start of the area.
  size_t used = 0;
  // The value of a string argument is its offset in the string area; the new text goes after the
  // end of the furthest string so far. After "DATA" at offset 0, used is 5 and the next string
  // starts there.
  for (uint8_t k = 0; k < e[api::kEvArgCount]; ++k) {
    const uint8_t* arg = e.data() + api::kEvArgs + k * api::kEvArgSize;
    if (platform::LoadU32(arg) != api::kArgString) continue;
    size_t off = platform::LoadU32(arg + 4);
    size_t end = off + std::strlen(reinterpret_cast<const char*>(e.data() + api::kEvStringArea + off)) + 1;
    if (end > used) used = end;
  }
  std::memcpy(e.data() + api::kEvStringArea + used, text.c_str(), text.size() + 1);
  // The offset becomes the argument's value, so the formatter finds the text by it.
  AddArg(e, api::kArgString, static_cast<uint32_t>(used));
}

}  // namespace vmr::snmp::testing
