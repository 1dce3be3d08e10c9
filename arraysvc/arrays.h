// Arrays and their LUNs by command: create (with its dedicated spares and its
// initialisation job), validate a create request, delete, reactivate an offline
// array, rename, and move an array to another LUN.
//
// A view over the shared state; each operation returns 0 or a service status code,
// changes nothing when it fails, and ends a change with the configuration event.
#pragma once

#include <cstdint>
#include <string>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

class Arrays {
 public:
  explicit Arrays(ControllerState& state) : s_(state) {}

  // `request` is the 280-byte create request; the outputs are the new array's index
  // and its initialisation job (0 none).
  uint32_t Create(const uint8_t* request, uint32_t* array_out, uint32_t* job_out);
  // Fills the 144-byte validation result; answers 0 when the request would succeed.
  uint32_t Validate(const uint8_t* request, uint8_t* result) const;
  // Refused while a job runs on the array; its waiting jobs and spares go with it.
  uint32_t Delete(uint32_t array);
  // Brings an offline array back when none of its members is missing.
  uint32_t Reactivate(uint32_t array);
  uint32_t Rename(uint32_t array, const std::string& name);
  // The array that held the LUN takes this array's old one.
  uint32_t ChangeLun(uint32_t array, uint8_t lun);

 private:
  ControllerState& s_;
};

}  // namespace vmr::arraysvc
