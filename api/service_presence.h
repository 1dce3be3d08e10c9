// Whether this machine's array-management service can be reached, and when it
// cannot, what a client finds in its place, in words for an administrator: the
// machine root that was looked at and the first thing missing on the way to the
// service (the root itself, the registry value naming the service's block, the
// block, its mark, the service's request pipe).
//
// What a caller may rely on: nothing is connected to, created or changed; any
// thread may ask; it takes no longer than a few file look-ups.
#pragma once

#include <string>

namespace vmr::api {

struct ServicePresence {
  bool present = false;
  // Empty when present; else what was found, e.g. "the array service's request
  // pipe \"...\" is not served (arraysvc is not running)".
  std::string finding;
};

ServicePresence FindService();

// "machine root /var/lib/vmr (VMR_ROOT is not set)" or "machine root /x (from
// VMR_ROOT)".
std::string MachineRootText();

// One sentence for a program that found no service: "no array service answers on
// machine root ...: <finding>"; when the service is present after all, says so.
std::string DescribeServiceAbsence();

}  // namespace vmr::api
