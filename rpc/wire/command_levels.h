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

}  // namespace vmr::rpc
