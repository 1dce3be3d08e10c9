/*
 * Handles the job appearance and job end ops itself and hands every other op to the base
 * dictionary. Both copy the job into the current element, and the end op then takes the stored job
 * out by key.
 */
#include "console/core/model/job_dictionary.h"

#include "console/core/model/notification_codes.h"

namespace vmr::console {

void RJobDictionary::ApplyOp(uint32_t op, RElement* element) {
  // Masking off the top byte lets the quiet variants of these ops match too.
  const uint32_t plain = op & 0x00FFFFFF;
  if (plain == kOpJobAppeared) {
    if (element && element != &Current()) Current().CopyFrom(*element);
    return;
  }
  if (plain == kOpJobEnded) {
    if (element) {
      if (element != &Current()) Current().CopyFrom(*element);
      TakeOut(element->Key());
    }
    return;
  }
  RElementDictionary::ApplyOp(op, element);
}

}  // namespace vmr::console
