// The stand-in DMI service provider (libdmiapi32.so) for tests: a table of
// components, each with the value of its attribute 6 of group 1, answered through
// DmiInvoke. Every request is confirmed before DmiInvoke returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" uint32_t DmiInvoke(uint8_t* block);

namespace vmr::dmi::standin {

void AddComponent(const std::string& name, uint32_t group1_attribute6);
// Calls of DmiInvoke with `command` so far.
int Calls(uint32_t command);
// The next `count` calls answer busy.
void SetBusy(int count);
void ResetProvider();
// Calls the indication function the last Register handed over with a block whose
// data holds `value`; false when none was handed over.
bool SendIndication(uint32_t value);
// The values of the indications whose own function has run.
std::vector<uint32_t> IndicationsDone();

}  // namespace vmr::dmi::standin
