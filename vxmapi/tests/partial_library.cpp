// A library that exports only part of the API: binding it must bind the rest to stubs.
#include "vxmapi/vxmapi.h"

extern "C" VXM_API uint32_t vxmApiInitialize(uint32_t, uint16_t* major, uint16_t* minor, void*,
                                             void*) {
  *major = 4;
  *minor = 1;
  return 0;
}

extern "C" VXM_API uint32_t vxmGetTimeStamp(uint8_t*, uint32_t* stamp) {
  *stamp = 1234;
  return 0;
}
