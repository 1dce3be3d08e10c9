/*
 * Builds an enclosure's cached fields from its component record and answers status queries from
 * the record's status area. SetRecord decides validity and fills the texts, counts and location
 * from the kept record. Layout turns the counts into offsets and refuses them when they would not
 * fit. Every fan, power, door and temperature query goes through Layout first. Refresh reloads the
 * record, and OnEvent may then override the status word from a service event before notifying the
 * element's own dictionary.
 */
#include "console/core/model/enclosure_element.h"

#include "api/api_records.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/element_dictionary.h"
#include "console/core/model/notification_codes.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace enc = api::comp::enclosure;

namespace {
constexpr uint16_t kCategoryEnclosure = 13;
// Statuses of enclosure events that change the status word the console keeps.
constexpr uint16_t kEvEnclosureLost = 0xF11E;
constexpr uint16_t kEvEnclosureBack = 0xF121;
}  // namespace

void REnclosureElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  RElement::CopyFrom(other);
  // When the other element is not an enclosure, only the base part has been copied and these
  // fields keep their values.
  auto* e = dynamic_cast<const REnclosureElement*>(&other);
  if (!e) return;
  vendor_ = e->vendor_;
  revision_ = e->revision_;
  serial_ = e->serial_;
  name_ = e->name_;
  product_ = e->product_;
  status_word_ = e->status_word_;
  format_ = e->format_;
  valid_ = e->valid_;
  for (int i = 0; i < 4; ++i) location_[i] = e->location_[i];
  slots_ = e->slots_;
  fans_ = e->fans_;
  supplies_ = e->supplies_;
  sensors_ = e->sensors_;
  door_lock_ = e->door_lock_;
  speaker_ = e->speaker_;
}

void REnclosureElement::SetRecord(const uint8_t* record, size_t size) {
  RElement::SetRecord(record, size);
  // Fields are read from the element's kept copy, not from the caller's buffer, so they always
  // match what Record() returns later.
  const uint8_t* r = Record().data();
  status_word_ = platform::LoadI32(r + enc::kStatus);
  format_ = r[enc::kType];
  valid_ = 1;
  // The cast makes a negative status word such as kEnclosureWordLost (-1) read as a very large
  // number, so it fails this test. An invalid record returns before the texts and counts below,
  // leaving their previous values in place.
  if (static_cast<uint32_t>(status_word_) > api::comp::kEnclosureNotResponding ||
      format_ != api::comp::kEnclosureSafte) {
    valid_ = 0;
    return;
  }
  vendor_ = platform::LoadText(r + enc::kVendor, enc::kVendorSize);
  product_ = platform::LoadText(r + enc::kProduct, enc::kProductSize);
  revision_ = platform::LoadText(r + enc::kRevision, enc::kRevisionSize);
  serial_ = platform::LoadText(r + enc::kSerial, enc::kSerialSize);
  name_ = platform::LoadText(r + enc::kName, enc::kNameSize);
  fans_ = r[enc::kFanCount];
  supplies_ = r[enc::kPowerSupplyCount];
  slots_ = r[enc::kSlotCount];
  sensors_ = r[enc::kSensorCount];
  door_lock_ = r[enc::kDoorLockPresent] != 0;
  speaker_ = r[enc::kSpeakerPresent] != 0;
  location_[0] = r[enc::kScsiId];
  location_[1] = r[enc::kLun];
  location_[2] = platform::LoadU16(r + enc::kChannelNumber);
  location_[3] = r[enc::kBusNumber];
}

void REnclosureElement::Refresh() {
  // UpdateState runs only when the reload succeeded.
  if (ReloadComponent(*this)) UpdateState();
}

void REnclosureElement::OnEvent(uint32_t code, const uint8_t* event) {
  // The refresh comes first, so a recognized enclosure event's status word replaces the one just
  // reloaded from the record.
  Refresh();
  if (code == kServiceEvent && event &&
      platform::LoadU16(event + api::kEvCategory) == kCategoryEnclosure) {
    const uint16_t status = platform::LoadU16(event + api::kEvStatusCode);
    if (status == kEvEnclosureLost) status_word_ = kEnclosureWordLost;
    if (status == kEvEnclosureBack) status_word_ = kEnclosureWordBack;
  }
  if (RElementDictionary* d = OwnDictionary()) d->Notify(kNoteElementChanged, this);
}

std::optional<api::comp::EnclosureLayout> REnclosureElement::Layout() const {
  // The record's type byte is checked again, not just format_, so a record replaced without
  // SetRecord is refused too.
  if (!valid_ || Record()[enc::kType] != api::comp::kEnclosureSafte) return std::nullopt;
  // The counts come from another process: a layout that would leave the record is
  // refused here, so no query can read past it.
  return api::comp::MakeEnclosureLayout(fans_, supplies_, slots_, sensors_);
}

int REnclosureElement::FanState(int i) const {
  auto l = Layout();
  // The index is checked against the cached count, and the layout has already been fitted to the
  // record, so the byte read stays inside the record.
  if (!l || i < 0 || i >= fans_) return kFanUnknown;
  switch (Record()[l->fans + static_cast<size_t>(i)]) {
    case api::comp::kFanOk:
      return kFanOperational;
    case api::comp::kFanFailed:
      return kFanMalfunctioning;
    case api::comp::kFanNotInstalled:
      return kFanAbsent;
    default:
      return kFanUnknown;
  }
}

int REnclosureElement::PowerSupplyState(int i) const {
  auto l = Layout();
  if (!l || i < 0 || i >= supplies_) return kPowerUnknown;
  switch (Record()[l->supplies + static_cast<size_t>(i)]) {
    case api::comp::kPowerOn:
      return kPowerStatusOn;
    case api::comp::kPowerOff:
      return kPowerStatusOff;
    case api::comp::kPowerBadOn:
      return kPowerStatusBadOn;
    case api::comp::kPowerBadOff:
      return kPowerStatusBadOff;
    case api::comp::kPowerNoStatus:
      return kPowerStatusNotReported;
    case api::comp::kPowerNotInstalled:
      return kPowerStatusAbsent;
    default:
      return kPowerUnknown;
  }
}

int REnclosureElement::DoorLockState(int i) const {
  auto l = Layout();
  // There is only one door lock, so every index other than 0 answers unknown.
  if (!l || i != 0) return kDoorUnknown;
  switch (Record()[l->door]) {
    case api::comp::kDoorLocked:
      return kDoorStatusLocked;
    case api::comp::kDoorUnlocked:
      return kDoorStatusUnlocked;
    case api::comp::kDoorNotInstalled:
      return kDoorAbsent;
    default:
      return kDoorUnknown;
  }
}

int REnclosureElement::Temperature(int i) const {
  auto l = Layout();
  if (!l || i < 0 || i >= sensors_) return 0;
  // The byte is read as signed before the bias is subtracted: a byte of 0xF6 counts as -10, not
  // 246.
  const auto raw = static_cast<int8_t>(Record()[l->sensors + static_cast<size_t>(i)]);
  return raw - enc::kTemperatureBias;
}

bool REnclosureElement::TemperatureAlert(int i) const {
  auto l = Layout();
  // The alerts are 16 bits of one 16-bit word, and index i tests bit i. A word of 0x0005 reports
  // alerts for indexes 0 and 2.
  if (!l || i < 0 || i > 15) return false;
  return (platform::LoadU16(Record().data() + l->alerts) >> i) & 1u;
}

bool REnclosureElement::OverTemperature() const {
  return TemperatureAlert(enc::kOverTemperatureBit);
}

}  // namespace vmr::console
