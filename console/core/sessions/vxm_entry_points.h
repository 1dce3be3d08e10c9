// The table of API functions the console calls. The full console fills it from the
// API library loaded by name (VxmApiBinding); the local-only console fills it with
// its own adapters around the linked client library; tests fill it with fakes. A
// name the library does not export is bound to a stub that answers 0.
#pragma once

#include "vxmapi/vxmapi.h"

namespace vmr::console {

#define VMR_VXM_ENTRY_LIST(X)                                                        \
  X(vxmApiInitialize) X(vxmGetServerInfo) X(vxmApiTerminate)                           \
  X(vxmGetNextPhysicalComponent) X(vxmGetNextLogicalComponent)                         \
  X(vxmGetNextPhysicalConnection) X(vxmGetNextLogicalConnection)                       \
  X(amCreateArray) X(amDeleteArray) X(amCreateSpare) X(amDeleteSpare)                  \
  X(vxmSubmitJob) X(amReactivateArray) X(amChangeAlias) X(vxmPauseChannelIO)           \
  X(amBlinkLight) X(vxmPercentComplete) X(vxmAbortJob) X(vxmGetNextJob)                \
  X(vxmDeleteJob) X(vxmModifySched) X(vxmGetJob) X(vxmGetLogicalComponent)             \
  X(vxmGetPhysicalComponent) X(amAddPoolSpare) X(amDelPoolSpare) X(amChangeUnitNum)    \
  X(amDownADrive) X(vxmGetTimeStamp) X(vxmRescanSCSI) X(vxmGetNextServerLogEntry)      \
  X(vxmGetServerLogEntry) X(vxmClearServerLog) X(vxmGetNumberOfRecordsInServerLog)     \
  X(vxmGetNextEvent) X(vxmGetLastEvent) X(vxmChangePriority) X(vxmCheckPartition)      \
  X(amValidateCreateArrayDevices) X(vxmGetCacheInfo) X(vxmSetCacheInfo)                \
  X(vxmEnableDisableCache) X(vxmGetCacheStatistics) X(vxmGetProfilerStatistics)        \
  X(vxmSetCacheBias) X(vxmGetLogicalConnection) X(vxmGetPhysicalConnection)            \
  X(rmOpenSession) X(rmCloseSession) X(rmChangeTimeout) X(rmChangeRetryTimeout)        \
  X(rmServerLogin) X(rmServerLogout) X(rmNotifyActive) X(rmNotifyAddEntry)             \
  X(rmNotifyRemoveEntry) X(rmGetNextNotifyEntry) X(rmSetReadOnlyPrivilege)             \
  X(rmSetReadWritePrivilege) X(rmGuestManagement) X(rmChangePassword)                  \
  X(rmNotifyRemoveActive)

struct VxmEntryPoints {
#define VMR_VXM_ENTRY_FIELD(name) decltype(&::name) name = nullptr;
  VMR_VXM_ENTRY_LIST(VMR_VXM_ENTRY_FIELD)
#undef VMR_VXM_ENTRY_FIELD
  // True in the local-only console: no request block, no session record.
  bool local_only = false;
};

inline constexpr int kVxmEntryCount = 62;

// A table whose every entry is the stub that answers 0.
VxmEntryPoints StubEntryPoints();

}  // namespace vmr::console
