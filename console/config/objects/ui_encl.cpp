/*
 * Builds the console's view of a storage enclosure from two sources: the component record, read
 * through Record() behind HasRecord() checks, and the REnclosureElement reached by casting
 * Element(). The constructor and Refresh each call FetchElement() and then Decode(). Decode turns
 * presence, status and type into the cached picture and the name, status and type texts.
 * GetDisplayRow copies those texts into a list row. Record accessors answer fixed fallbacks when
 * no record is held. Element accessors return -1, 0, true or error text when the element is
 * absent.
 */
#include "console/config/objects/ui_encl.h"

#include <cstdio>

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_channel.h"
#include "console/core/model/enclosure_element.h"

namespace vmr::console::config {

namespace en = api::comp::enclosure;

namespace {
// Fallback for record-based numbers when no record is held; it lies above any value a U8 field can
// hold.
constexpr uint32_t kNoValue = 65535;
// Fallback for GetStatus without a record; it is also the largest value the 0xFF mask can produce.
constexpr uint32_t kNoStatus = 255;
// Type value that enables the power-on counters and the fixed sensor slot count.
constexpr uint32_t kPowerOnType = 2;
constexpr uint32_t kSensorSlotsOfType2 = 15;
}  // namespace

namespace {
// Returns null when the element is missing or is not an enclosure element, and every caller then
// answers its fallback.
const REnclosureElement* Encl(const RElement* e) { return dynamic_cast<const REnclosureElement*>(e); }
}  // namespace

// The texts are decoded at once, so Name() and StatusText() are valid right after construction.
RUIEncl::RUIEncl(const RElementKey& key) : RUIData(kClass, kTypeEnclosure, key) {
  FetchElement();
  Decode();
}

void RUIEncl::Refresh() {
  FetchElement();
  Decode();
}

// Decode must run after FetchElement, because presence, status and type are all read from the
// freshly fetched element and record.
void RUIEncl::Decode() {
  if (IsPresent()) {
    picture_ = kPicEnclosure;
    name_ = text::kEnclosureName;
    const uint32_t status = GetStatus();
    // Status 0 gives the OK text and 1 gives the not-responding text; any other value, such as 7,
    // leaves the text empty.
    status_ = status == 0 ? text::kOk : (status == 1 ? text::kNotResponding : "");
  } else {
    picture_ = kPicProcessor;
    name_ = text::kProcessor;
    status_.clear();
  }
  const uint32_t type = GetType();
  // Types 1, 2 and 4 count as SAF-TE; a type of 3 shows the unknown text. This runs even when
  // nothing is present.
  type_ = (type == 1 || type == 2 || type == 4) ? text::kSafte : text::kUnknown;
}

bool RUIEncl::IsPresent() const {
  const REnclosureElement* e = Encl(Element());
  return e && e->Present();
}
uint32_t RUIEncl::GetStatus() const {
  // Only the low byte is kept, so a stored 0x0101 reads as 1 (not responding).
  return HasRecord() ? (Record().U32(en::kStatus) & 0xFF) : kNoStatus;
}
uint32_t RUIEncl::GetType() const { return Record().U8(en::kType); }

// Location, counts and texts come from the record itself (bounded by their slots),
// so that every SAF-TE type shows them; the status area is read by the element.
uint32_t RUIEncl::GetScsiId() const { return HasRecord() ? Record().U8(en::kScsiId) : kNoValue; }
uint32_t RUIEncl::GetLun() const { return HasRecord() ? Record().U8(en::kLun) : kNoValue; }
uint32_t RUIEncl::GetChannelNumber() const {
  return HasRecord() ? Record().U16(en::kChannelNumber) : kNoValue;
}
uint32_t RUIEncl::GetBusNumber() const {
  return HasRecord() ? Record().U8(en::kBusNumber) : kNoValue;
}
uint32_t RUIEncl::GetSlotCount() const {
  return HasRecord() ? Record().U8(en::kSlotCount) : kNoValue;
}
uint32_t RUIEncl::GetFanCount() const { return HasRecord() ? Record().U8(en::kFanCount) : kNoValue; }
uint32_t RUIEncl::GetPowerSupplyCount() const {
  return HasRecord() ? Record().U8(en::kPowerSupplyCount) : kNoValue;
}
uint32_t RUIEncl::GetTemperatureSensorCount() const {
  return HasRecord() ? Record().U8(en::kSensorCount) : kNoValue;
}

std::string RUIEncl::GetManufacturer() const {
  return HasRecord() ? TrimRight(Record().Text(en::kVendor, en::kVendorSize)) : text::kError;
}
std::string RUIEncl::GetFirmwareRevision() const {
  return HasRecord() ? TrimRight(Record().Text(en::kRevision, en::kRevisionSize)) : text::kError;
}
std::string RUIEncl::GetIdentification() const {
  // Unlike the other text fields, this one is not trimmed, so trailing blanks are kept.
  return HasRecord() ? Record().Text(en::kSerial, en::kSerialSize) : text::kError;
}
std::string RUIEncl::GetProduct() const {
  return HasRecord() ? TrimRight(Record().Text(en::kProduct, en::kProductSize)) : text::kError;
}
std::string RUIEncl::GetDiagnostics() const {
  const REnclosureElement* e = Encl(Element());
  return e ? e->Diagnostics() : text::kError;
}

std::string RUIEncl::GetNameHex() const {
  if (!HasRecord()) return {};
  std::string out;
  // Each byte of the trimmed identification becomes two hex digits, so "AB " gives "4142".
  for (unsigned char c : TrimRight(GetIdentification())) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

uint32_t RUIEncl::GetInstalled() const {
  const REnclosureElement* e = Encl(Element());
  return e ? e->Installed() : 0;
}
uint32_t RUIEncl::GetPowerOnMinutes() const {
  const REnclosureElement* e = Encl(Element());
  // The counters are reported only for type 2; other types answer 0 even when an element exists.
  return e && GetType() == kPowerOnType ? e->PowerOnMinutes() : 0;
}
uint32_t RUIEncl::GetPowerOnCycles() const {
  const REnclosureElement* e = Encl(Element());
  return e && GetType() == kPowerOnType ? e->PowerOnCycles() : 0;
}
uint32_t RUIEncl::GetSensorSlots() const {
  if (!HasRecord()) return kNoValue;
  // Type 2 answers the fixed 15 slots, and other types answer 0.
  return GetType() == kPowerOnType ? kSensorSlotsOfType2 : 0;
}

bool RUIEncl::AllFansOK() const {
  const REnclosureElement* e = Encl(Element());
  if (!e) return true;
  // Only a unit that reports a fault fails its group: one not installed, or in a
  // state that is not known, has not failed.
  for (int i = 0; i < e->FanCount(); ++i)
    if (e->FanState(i) == kFanMalfunctioning) return false;
  return true;
}

bool RUIEncl::AllPowerSuppliesOK() const {
  const REnclosureElement* e = Encl(Element());
  if (!e) return true;
  // A supply fails the group only in the bad-on or bad-off states; all other states pass.
  for (int i = 0; i < e->PowerSupplyCount(); ++i) {
    const int s = e->PowerSupplyState(i);
    if (s == kPowerStatusBadOn || s == kPowerStatusBadOff) return false;
  }
  return true;
}

int RUIEncl::GetFanStatus(int i) const {
  const REnclosureElement* e = Encl(Element());
  return e ? e->FanState(i) : -1;
}
int RUIEncl::GetPowerSupplyStatus(int i) const {
  const REnclosureElement* e = Encl(Element());
  return e ? e->PowerSupplyState(i) : -1;
}
int RUIEncl::GetTemperature(int i) const {
  const REnclosureElement* e = Encl(Element());
  return e ? e->Temperature(i) : -1;
}
bool RUIEncl::IsTemperatureAlert(int i) const {
  const REnclosureElement* e = Encl(Element());
  return e && e->TemperatureAlert(i);
}
int RUIEncl::GetDoorLockStatus() const {
  const REnclosureElement* e = Encl(Element());
  // Only door lock 0 is read; without an element the answer is 0.
  return e ? e->DoorLockState(0) : 0;
}
bool RUIEncl::IsOverTemperature() const {
  const REnclosureElement* e = Encl(Element());
  return e && e->OverTemperature();
}

RUIAdapter* RUIEncl::GetAdapter() const {
  const RUIChannel* channel = FirstParent<RUIChannel>();
  return channel ? channel->GetAdapter() : nullptr;
}

bool RUIEncl::GetTypeAndId(int* type, int* id) const {
  *type = api::kKindEnclosure;
  *id = GetKey().Element();
  return true;
}

// Orders enclosures by SCSI ID; one without a record reads 65535 and sorts after all others. A
// non-enclosure other gives -1.
int RUIEncl::CompareTo(const RUIData* other) const {
  const auto* o = other ? other->As<RUIEncl>() : nullptr;
  if (!o) return -1;
  const uint32_t a = GetScsiId(), b = o->GetScsiId();
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool RUIEncl::GetDisplayRow(RUIDisplayInfo& row) {
  if (!HasRecord()) return false;
  // The row is reset first, so fields set by earlier calls do not leak into an absent enclosure's
  // row.
  row = RUIDisplayInfo{};
  row.picture = picture_;
  row.list_name = name_;
  row.tree_label = name_;
  row.status = status_;
  if (IsPresent()) {
    const int slots = static_cast<int>(GetSlotCount());
    // The slot word follows the count: 1 gives the singular "slot" text and 3 gives the plural.
    row.capacity = Format(slots == 1 ? text::kSlot : text::kSlots, slots);
    row.scsi_id = Format(text::kNumber, static_cast<int>(GetScsiId()));
    row.model = GetProduct();
    row.manufacturer = GetManufacturer();
  }
  return true;
}

}  // namespace vmr::console::config
