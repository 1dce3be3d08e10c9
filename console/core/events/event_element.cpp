/*
 * Stores the event's number inside its raw record at api::kEvNumber, so renumbering rewrites the
 * record itself, and orders events by that number, compared unsigned.
 */
#include "console/core/events/event_element.h"

#include "platform/bytes.h"

namespace vmr::console {

void REventElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  RElement::CopyFrom(other);
  // From another element type only the base part is copied; the event record, server key, name and
  // numbered flag stay as they were.
  if (auto* e = dynamic_cast<const REventElement*>(&other)) {
    event_ = e->event_;
    server_key_ = e->server_key_;
    server_name_ = e->server_name_;
    numbered_ = e->numbered_;
  }
}

uint32_t REventElement::Number() const { return platform::LoadU32(event_.data() + api::kEvNumber); }

void REventElement::SetNumber(uint32_t number) {
  platform::StoreU32(event_.data() + api::kEvNumber, number);
}

int REventElement::CompareTo(const REventElement& other) const {
  uint32_t a = Number(), b = other.Number();
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace vmr::console
