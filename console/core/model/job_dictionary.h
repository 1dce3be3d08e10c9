// The job dictionary (slot 12): op 0x30001 copies a job into the current element,
// 0x30002 removes the stored job.
#pragma once

#include "console/core/model/element_dictionary.h"

namespace vmr::console {

class RJobDictionary : public RElementDictionary {
 public:
  RJobDictionary() : RElementDictionary(kTypeJob) {}
  void ApplyOp(uint32_t op, RElement* element) override;
};

}  // namespace vmr::console
