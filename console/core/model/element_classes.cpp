/*
 * Turns component records from the service into element objects and keeps them current. Refresh
 * goes through ReloadComponent, which asks the element's server for the component and hands the
 * reply to the class's SetRecord. SetRecord stores the record in the base class, then rebuilds the
 * class's texts, and for spares and drives it links the device the record names. OnEvent decodes
 * an event with View, re-reads the element when the status or category concerns it, and notifies
 * the element's own dictionary. Instances are made in two ways: NewElement makes them by element
 * type, and ElementClassRegistry registers them with the persistence factory by class id.
 */
#include "console/core/model/element_classes.h"

#include <cstring>

#include "api/component_record.h"
#include "console/core/events/event_element.h"
#include "console/core/model/job_element.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace comp = api::comp;

namespace {

// The adapter family names by record byte 15.
constexpr const char* kFamilyNames[] = {"Falcon II", "Wren",     "Heron", "Osprey",
                                        "Falcon I",  "Non RAID", "Zbus"};

// Event statuses the element classes react to.
enum : uint16_t {
  // The handlers compare these values against the event record's status word; kEvCreated,
  // kEvDeleted and kEvAdapterCache are shared by several classes.
  kEvDeviceDown = 12,
  kEvDeviceUp = 13,
  kEvArrayCritical = 19,
  kEvArrayOffline = 20,
  kEvArrayOnline = 21,
  kEvArrayChanged = 22,
  kEvArrayCache = 23,
  kEvCreated = 27,
  kEvDeleted = 29,
  kEvArrayStatus30 = 30,  // a further change of an array or its drives
  kEvChannelPaused = 45,
  kEvChannelResumed = 46,
  kEvAdapterCache = 70,
  kEvInterfaceAdapter = 141,
  kEvInterfaceAdapterChanged = 142,
  kEvInterfaceDevice1 = 145,
  kEvInterfaceDevice2 = 147,
  kEvInterfaceDevice3 = 160,
};

// Holds the two event words the handlers branch on; a code other than kServiceEvent, or a null
// record, leaves service false and both words 0.
struct EventView {
  bool service = false;  // code kServiceEvent with a record
  uint16_t status = 0;
  uint16_t category = 0;
};

EventView View(uint32_t code, const uint8_t* event) {
  EventView v;
  // Both conditions are needed before reading, so a handler that returns on !v.service never reads
  // through a null event pointer.
  if (code == kServiceEvent && event) {
    v.service = true;
    v.status = platform::LoadU16(event + api::kEvStatusCode);
    v.category = platform::LoadU16(event + api::kEvCategory);
  }
  return v;
}

// Only the element's own dictionary is told; an element that belongs to no dictionary gets no
// notice.
void NotifyOwn(RElement& e, uint32_t code) {
  if (RElementDictionary* d = e.OwnDictionary()) d->Notify(code, &e);
}

// The image a derivation reads: the element's kept record.
const uint8_t* Image(const RElement& e) { return e.Record().data(); }

std::string Text(const RElement& e, size_t offset, size_t width) {
  return platform::LoadText(Image(e) + offset, width);
}

// The physical element of the element's server whose index the record names at
// `offset`: the server itself or an element of a physical dictionary.
RElement* PhysicalNamedAt(const RElement& e, size_t offset) {
  // A null key yields no link, since there is no server number to build the lookup key from.
  if (e.Key().IsNull()) return nullptr;
  // The record holds a 32-bit index that is paired with this element's own server, so a link never
  // reaches another server: an element of server 3 whose word reads 7 looks up key (3, 7).
  const RElementKey key(e.Key().System(),
                        static_cast<int32_t>(platform::LoadU32(Image(e) + offset)));
  // The server dictionary is tried first, then each physical type in ascending type order; the
  // first element stored under the key wins.
  if (RElement* s = FindStored(kTypeSystem, key)) return s;
  for (int32_t type = kFirstType; type <= kLastType; ++type) {
    if (KindOf(type) != kKindPhysical) continue;
    if (RElement* found = FindStored(type, key)) return found;
  }
  return nullptr;
}

bool IsOneOf(uint16_t v, std::initializer_list<uint16_t> set) {
  for (uint16_t s : set) {
    if (v == s) return true;
  }
  return false;
}

}  // namespace

bool ReadComponent(const RElement& element, api::ApiComponent* record) {
  // A missing data store or server list is reported the same way as a failed command.
  if (!theDataStore || !theDataStore->Systems()) return false;
  RSystemElement* server = theDataStore->Systems()->FindServer(element.SystemKey());
  if (!server) return false;
  // The element's kind picks the command: physical elements use the physical read, and every other
  // kind uses the logical one.
  const uint32_t code = KindOf(element.Type()) == kKindPhysical ? CMD_GET_PHYSICAL_COMPONENT
                                                                : CMD_GET_LOGICAL_COMPONENT;
  uint32_t index = static_cast<uint32_t>(element.Key().Element());
  // The size goes by pointer along with the buffer; the record was zeroed first, so bytes the
  // reply does not write read as 0.
  uint32_t size = kElementRecordSize;
  record->fill(0);
  ComponentRequest req{&index, record->data(), &size};
  // Only kStatusOk counts as success; ReloadComponent uses the buffer only in that case.
  return server->Execute(code, req) == kStatusOk;
}

bool ReloadComponent(RElement& element) {
  api::ApiComponent record;
  // On failure the element keeps its old record and derived fields.
  if (!ReadComponent(element, &record)) return false;
  element.SetRecord(record.data(), kElementRecordSize);
  return true;
}

// ---- Host adapter. ----

void RHAdapterElement::CopyFrom(const RElement& other) {
  // A self-copy returns at once; a source of another class copies only the base part and leaves
  // this class's texts as they were.
  if (&other == this) return;
  RElement::CopyFrom(other);
  if (auto* a = dynamic_cast<const RHAdapterElement*>(&other)) {
    family_ = a->family_;
    model_ = a->model_;
    second_text_ = a->second_text_;
  }
}

void RHAdapterElement::SetRecord(const uint8_t* record, size_t size) {
  RElement::SetRecord(record, size);
  // The byte indexes kFamilyNames directly: 0 gives the first name, while 7 or more leaves family_
  // unchanged (empty on a new element).
  const uint8_t family = Image(*this)[comp::adapter::kFamily];
  if (family < std::size(kFamilyNames)) family_ = kFamilyNames[family];
  model_ = Text(*this, comp::adapter::kModel, comp::adapter::kModelSize);
  second_text_ = Text(*this, comp::adapter::kDriverText, comp::adapter::kDriverTextSize);
}

void RHAdapterElement::Refresh() {
  // The read result is ignored; a failed read leaves the element as it was.
  ReloadComponent(*this);
}

void RHAdapterElement::OnEvent(uint32_t code, const uint8_t* event) {
  const EventView v = View(code, event);
  if (!v.service) return;
  switch (v.status) {
    // An adapter cache event re-reads the record and raises an alert rather than a change notice.
    case kEvAdapterCache:
      Refresh();
      NotifyOwn(*this, kNoteElementAlert);
      break;
    // This status only notifies; the kept record is not re-read.
    case kEvInterfaceAdapter:
      NotifyOwn(*this, kNoteElementChanged);
      break;
    case kEvInterfaceAdapterChanged:
      Refresh();
      NotifyOwn(*this, kNoteElementChanged);
      break;
    default:
      break;
  }
}

// ---- Channel. ----

void RChannelElement::Refresh() {
  ReloadComponent(*this);
}

void RChannelElement::OnEvent(uint32_t code, const uint8_t* event) {
  const EventView v = View(code, event);
  if (!v.service) return;
  // Only pause and resume concern a channel; every other status and category is ignored.
  if (v.status == kEvChannelPaused || v.status == kEvChannelResumed) {
    Refresh();
    NotifyOwn(*this, kNoteElementChanged);
  }
}

// ---- Device. ----

void RDeviceElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  RElement::CopyFrom(other);
  if (auto* d = dynamic_cast<const RDeviceElement*>(&other)) {
    vendor_ = d->vendor_;
    product_ = d->product_;
    revision_ = d->revision_;
  }
}

void RDeviceElement::SetRecord(const uint8_t* record, size_t size) {
  RElement::SetRecord(record, size);
  vendor_ = Text(*this, comp::device::kVendor, comp::device::kVendorSize);
  product_ = Text(*this, comp::device::kProduct, comp::device::kProductSize);
  revision_ = Text(*this, comp::device::kRevision, comp::device::kRevisionSize);
  // Any non-zero state word gives state 2 and zero gives 1.
  SetState(platform::LoadU32(Image(*this) + comp::device::kState) != 0 ? 2 : 1);
}

void RDeviceElement::Refresh() {
  // UpdateState runs only after a successful re-read, so the unconfigured mark is applied again to
  // each freshly read record.
  if (ReloadComponent(*this)) UpdateState();
}

void RDeviceElement::UpdateState() {
  // Only disks qualify; any other peripheral type leaves the record untouched.
  if (platform::LoadU16(Image(*this) + comp::device::kPeripheralType) != comp::kPeriphDisk) return;
  for (const RLink& l : ParentLinks()) {
    // A single logical parent is enough for the disk to keep its state word.
    if (KindOf(l.Type()) == kKindLogical) return;
  }
  // The word is written straight into the kept record without running SetRecord again, so the
  // texts and the state that SetRecord set stay as they were.
  platform::StoreU32(MutableRecord().data() + comp::device::kState, comp::kDeviceUnconfigured);
}

void RDeviceElement::OnEvent(uint32_t code, const uint8_t* event) {
  const EventView v = View(code, event);
  if (!v.service) return;
  // Pause and resume return before the category test, so they cause no refresh even in category 0,
  // 1 or 7.
  if (v.status == kEvChannelPaused || v.status == kEvChannelResumed) return;
  const bool listed =
      IsOneOf(v.status, {kEvDeviceDown, kEvDeviceUp, kEvCreated, kEvDeleted, kEvInterfaceDevice1,
                         kEvInterfaceDevice2, kEvInterfaceDevice3});
  // Any listed status, or category 0, 1 or 7 with any status, re-reads the device and sends a
  // change notice.
  if (listed || v.category == 0 || v.category == 1 || v.category == 7) {
    Refresh();
    NotifyOwn(*this, kNoteElementChanged);
  }
}

// ---- Array. ----

void RArrayElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  RElement::CopyFrom(other);
  if (auto* a = dynamic_cast<const RArrayElement*>(&other)) {
    name_ = a->name_;
    description_ = a->description_;
    last_job_ = a->last_job_;
  }
}

void RArrayElement::SetRecord(const uint8_t* record, size_t size) {
  RElement::SetRecord(record, size);
  name_ = Text(*this, comp::array::kName, comp::array::kNameSize);
  description_ = Text(*this, comp::array::kDescription, comp::array::kDescriptionSize);
}

void RArrayElement::Refresh() {
  ReloadComponent(*this);
}

void RArrayElement::OnEvent(uint32_t code, const uint8_t* event) {
  // A console re-check can come without an event record, so it is handled before View.
  if (code == kConsoleRecheck) {
    Refresh();
    NotifyOwn(*this, kNoteElementChanged);
    return;
  }
  const EventView v = View(code, event);
  if (!v.service) return;
  // Category 0 sends the array-event notice before the general change notice, both after the
  // re-read.
  if (v.category == 0) {
    Refresh();
    NotifyOwn(*this, kNoteArrayEvent);
    NotifyOwn(*this, kNoteElementChanged);
    return;
  }
  if (v.category == 1) {
    // Category 1 also stores the key of the job named in the event, built from the array's server
    // and the event's job number: job 42 on server 3 gives (3, 42); the event is non-null here
    // because v.service was true.
    Refresh();
    // The job that ended on the array, as the job dictionary keys it.
    last_job_ = RElementKey(Key().System(),
                            static_cast<int32_t>(platform::LoadU32(event + api::kEvJobNumber)));
    NotifyOwn(*this, kNoteArrayJobEvent);
    NotifyOwn(*this, kNoteElementChanged);
    return;
  }
  if (IsOneOf(v.status, {kEvArrayCritical, kEvArrayOffline, kEvArrayOnline, kEvArrayChanged,
                         kEvCreated, kEvDeleted, kEvArrayStatus30})) {
    Refresh();
    NotifyOwn(*this, kNoteElementChanged);
  } else if (v.status == kEvArrayCache) {
    // The cache status re-reads twice, so observers of each of the two notices see a record read
    // just before their notice.
    Refresh();
    NotifyOwn(*this, kNoteArrayStatus23);
    Refresh();
    NotifyOwn(*this, kNoteElementAlert);
  } else if (v.status == kEvAdapterCache) {
    // The adapter cache status also reaches arrays, which only re-read and raise an alert.
    Refresh();
    NotifyOwn(*this, kNoteElementAlert);
  }
}

// ---- Spare. ----

void RSpareElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  RElement::CopyFrom(other);
  if (auto* s = dynamic_cast<const RSpareElement*>(&other)) name_ = s->name_;
}

void RSpareElement::SetRecord(const uint8_t* record, size_t size) {
  RElement::SetRecord(record, size);
  name_ = Text(*this, comp::spare::kName, comp::spare::kNameSize);
  // The device link is attempted on every SetRecord, the restore pass included; a device that is
  // not yet stored gives no link.
  if (RElement* device = PhysicalNamedAt(*this, comp::spare::kDevice)) {
    AddLink(device->Type(), device->Key());
  }
}

void RSpareElement::Refresh() {
  ReloadComponent(*this);
}

void RSpareElement::OnEvent(uint32_t code, const uint8_t* event) {
  const EventView v = View(code, event);
  // The re-check needs no service record: View left status at 0, and the re-check test does not
  // depend on it.
  if (code == kConsoleRecheck ||
      (v.service && (v.status == kEvDeviceDown || v.status == kEvDeviceUp))) {
    Refresh();
    NotifyOwn(*this, kNoteElementChanged);
  }
}

// ---- Array group. ----

void RArrayGroupElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  RElement::CopyFrom(other);
  if (auto* g = dynamic_cast<const RArrayGroupElement*>(&other)) name_ = g->name_;
}

void RArrayGroupElement::SetRecord(const uint8_t* record, size_t size) {
  RElement::SetRecord(record, size);
  name_ = Text(*this, comp::array_group::kName, comp::array_group::kNameSize);
}

// ---- Drive. ----

void RDriveElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  RElement::CopyFrom(other);
  if (auto* d = dynamic_cast<const RDriveElement*>(&other)) name_ = d->name_;
}

void RDriveElement::SetRecord(const uint8_t* record, size_t size) {
  RElement::SetRecord(record, size);
  name_ = Text(*this, comp::drive::kName, comp::drive::kNameSize);
  // A drive that already has a child link keeps it, so later records never relink it or take the
  // device state again.
  if (!ChildLinks().empty()) return;
  if (RElement* device = PhysicalNamedAt(*this, comp::drive::kDevice)) {
    // The device state is copied only when AddLink reports that a link was added.
    if (AddLink(device->Type(), device->Key())) SetState(device->State());
  }
}

void RDriveElement::Refresh() {
  ReloadComponent(*this);
}

void RDriveElement::OnEvent(uint32_t code, const uint8_t* event) {
  const EventView v = View(code, event);
  if (!v.service) return;
  // Drive events only notify; the record is not re-read here.
  if (IsOneOf(v.status, {kEvCreated, kEvDeleted, kEvArrayStatus30, kEvInterfaceDevice1,
                         kEvInterfaceDevice2, kEvInterfaceDevice3})) {
    NotifyOwn(*this, kNoteElementChanged);
  }
}

// ---- Factory. ----

std::unique_ptr<RElement> NewElement(int32_t type) {
  // Each of the 13 types has its own class; any other type gives nullptr, and RElementDictionary
  // then falls back to a plain RElement.
  switch (type) {
    case kTypeSystem:
      return std::make_unique<RSystemElement>();
    case kTypeAdapter:
      return std::make_unique<RHAdapterElement>();
    case kTypeChannel:
      return std::make_unique<RChannelElement>();
    case kTypeDevice:
      return std::make_unique<RDeviceElement>();
    case kTypeArray:
      return std::make_unique<RArrayElement>();
    case kTypeSpare:
      return std::make_unique<RSpareElement>();
    case kTypeArrayGroup:
      return std::make_unique<RArrayGroupElement>();
    case kTypeDrive:
      return std::make_unique<RDriveElement>();
    case kTypeSparePool:
      return std::make_unique<RSparePoolElement>();
    case kTypeAux:
      return std::make_unique<RAuxElement>();
    case kTypeEvent:
      return std::make_unique<REventElement>();
    case kTypeJob:
      return std::make_unique<RJobElement>();
    case kTypeEnclosure:
      return std::make_unique<REnclosureElement>();
    default:
      return nullptr;
  }
}

namespace {
// Makes a factory creator that default-constructs T.
template <typename T>
persist::Factory::Creator Maker() {
  return [] { return std::make_unique<T>(); };
}
}  // namespace

// Each registration is owned by registrations_ for the registry's lifetime. RAuxElement has no
// entry: its class id kClassElement is registered to make plain RElement objects.
ElementClassRegistry::ElementClassRegistry() {
  auto add = [this](persist::ClassId id, const char* name, persist::Factory::Creator make) {
    registrations_.push_back(
        std::make_unique<persist::FactoryRegistration>(id, name, std::move(make)));
  };
  add(kClassElementKey, "RElementKey", Maker<RElementKey>());
  add(kClassLink, "RLink", Maker<RLink>());
  add(kClassElement, "RElement", Maker<RElement>());
  add(kClassSystem, "RSystemElement", Maker<RSystemElement>());
  add(kClassAdapter, "RHAdapterElement", Maker<RHAdapterElement>());
  add(kClassArray, "RArrayElement", Maker<RArrayElement>());
  add(kClassArrayGroup, "RArrayGroupElement", Maker<RArrayGroupElement>());
  add(kClassChannel, "RChannelElement", Maker<RChannelElement>());
  add(kClassDevice, "RDeviceElement", Maker<RDeviceElement>());
  add(kClassDrive, "RDriveElement", Maker<RDriveElement>());
  add(kClassSpare, "RSpareElement", Maker<RSpareElement>());
  add(kClassSparePool, "RSparePoolElement", Maker<RSparePoolElement>());
  add(kClassEnclosure, "REnclosureElement", Maker<REnclosureElement>());
}

// Popping from the back ends the registrations in the reverse order of the constructor's adds.
ElementClassRegistry::~ElementClassRegistry() {
  while (!registrations_.empty()) registrations_.pop_back();
}

}  // namespace vmr::console
