// What an expansion may add to an array, checked alike for a new expansion request and
// for one kept in a configuration file, so that the service never keeps, finishes and
// writes an expansion whose result it would refuse to load: the array's adapter can
// expand online and knows the new RAID type; each new drive is a disk on that adapter,
// named once, no array's member, no spare and no other expansion's new drive, and holds
// a whole member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arraysvc/model.h"

namespace vmr::arraysvc {

struct ExpansionCheck {
  uint8_t new_type = 0;                 // 0 keeps the array's type
  const std::vector<uint32_t>* drives;  // device indexes of the new members
  const Job* kept = nullptr;            // the kept job itself, whose drives are its own
  bool need_healthy = false;            // a new request takes only healthy drives
};

// 0 when the drives may join `array`; otherwise the status that refuses them, with the
// reason in *why.
uint32_t CheckExpansion(const Model& model, const Array& array, const ExpansionCheck& check,
                        std::string* why);

}  // namespace vmr::arraysvc
