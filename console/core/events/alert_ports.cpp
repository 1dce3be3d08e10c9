/*
 * Forwards each notification call to the global herald link and answers false whenever there is no
 * link, so callers need not test for it first.
 */
#include "console/core/events/alert_ports.h"

#include "console/core/events/herald_link.h"

namespace vmr::console {

bool HeraldNotificationPort::Usable() { return theHeraldLink && theHeraldLink->IsUsable(); }

bool HeraldNotificationPort::QueueEvent(std::string_view text, uint8_t severity_mask) {
  return theHeraldLink && theHeraldLink->QueueEvent(text, severity_mask, nullptr);
}

bool HeraldNotificationPort::QueueControl(uint8_t code) {
  return theHeraldLink && theHeraldLink->QueueControl(code, nullptr);
}

}  // namespace vmr::console
