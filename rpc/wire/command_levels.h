// The access level that a service request needs, derived from its wire command code:
// 2 for the commands that only read, 4 for every other one (those that change the
// configuration, the jobs, the log or the service's client list, and every code the
// service does not know). The command server checks requests at this level whatever
// level the caller names; the API library names it when it sends a request.
#pragma once

#include <cstdint>

#include "api/api_records.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {

constexpr uint32_t RequiredLevel(uint32_t command_code) {
  switch (command_code) {
    case api::kCmdGetNextLogicalComponent:
    case api::kCmdGetNextPhysicalComponent:
    case api::kCmdGetLogicalComponent:
    case api::kCmdGetPhysicalComponent:
    case api::kCmdGetNextEvent:
    case api::kCmdGetLastEvent:
    case api::kCmdGetNextLogicalConnection:
    case api::kCmdGetNextPhysicalConnection:
    case api::kCmdGetLogicalConnection:
    case api::kCmdGetPhysicalConnection:
    case api::kCmdGetNextPhysLogConnection:
    case api::kCmdGetPhysLogConnection:
    case api::kCmdGetJob:
    case api::kCmdGetNextJob:
    case api::kCmdPercentComplete:
    case api::kCmdBlinkLight:
    case api::kCmdGetTimeStamp:
    case api::kCmdGetNextServerLogEntry:
    case api::kCmdGetServerLogEntry:
    case api::kCmdGetNumberOfRecordsInServerLog:
    case api::kCmdValidateCreateArrayDevices:
    case api::kCmdCheckPartition:
    case api::kCmdGetServicePath:
    case api::kCmdGetCacheInfo:
    case api::kCmdGetCacheStatistics:
    case api::kCmdGetProfilerStatistics:
    case api::kCmdGetServerInfo:
    case api::kCmdGetGlobalPath:
      return kLevelRead;
    default:
      return kLevelWrite;
  }
}

// The reads by which a console connects to a server and follows its events: the
// server's version and its events. The command server answers them to every
// logged-on session, a cehed one too while cehed access is disabled, so that its
// console can tell that the server is up but refuses guests, and take the password
// (the server pushes its events to every announced console all the same).
constexpr bool AnsweredToEverySession(uint32_t command_code) {
  return command_code == api::kCmdGetServerInfo || command_code == api::kCmdGetNextEvent ||
         command_code == api::kCmdGetLastEvent;
}

}  // namespace vmr::rpc
