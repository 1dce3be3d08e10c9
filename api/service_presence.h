// Whether this machine's array-management service can be reached, and when it
// cannot, what a client finds in its place, in words for an administrator: the
// machine root that was looked at and the first thing missing on the way to the
// service (the root itself, the registry value naming the service's block, the
// block, its mark, the service's request pipe).
//
// What a caller may rely on: nothing is connected to or changed (at most an empty
// folder for named objects appears under a root that has a registry); any
// thread may ask; it takes no longer than a few file look-ups.
#pragma once

#include <string>

#include "platform/clock.h"

namespace vmr::api {

// How long vxmApiInitialize waits for a service that is not there without
// kInitSingleTry: ten tries, 2000 ms apart.
inline constexpr int kServiceWaitSeconds = 20;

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

// For a program about to connect with the client library's waits: when the service
// is not there now, says so at once on standard error and in the event log under
// `source` ("<program>: waiting up to <seconds> s for the array service: no array
// service answers on ..."). True when it was there.
bool AnnounceServiceWait(const std::string& program, const std::string& source, int seconds);

// After the waits were in vain: "<program>: gave up waiting for the array service
// after <seconds> s: no array service answers on ..." with the seconds that really
// passed since `waiting_since` (the current clock's time before the waits; under a
// second: "could not connect to the array service: ...") on standard error and in the
// event log under `source`. A program asked to stop meanwhile (platform/stop_request.h)
// says instead that it stopped while waiting ("stopped (TERM) while waiting for the
// array service").
void ReportNoService(const std::string& program, const std::string& source,
                     platform::Clock::TimePoint waiting_since);

}  // namespace vmr::api
