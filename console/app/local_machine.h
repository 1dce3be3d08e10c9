// Whether a server name stands for the machine the console runs on. The local-only
// console reaches its own machine through the linked client library whatever name a
// server has, so it must not take a name that stands for another machine.
//
// What a caller may rely on: no name service is asked (the answer never waits); a
// name counts as this machine when it is the computer's name or its first label
// (letter case ignored), "localhost", a loopback address, or an address of one of
// this machine's interfaces.
#pragma once

#include <string>

namespace vmr::console {

bool IsThisMachine(const std::string& name, const std::string& computer_name);

}  // namespace vmr::console
