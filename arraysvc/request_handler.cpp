/*
 * Answers one client request packet in place. Dispatch reads the command code from the header and
 * refuses a configuration change that carries a stale stamp. It then hands the payload to the
 * Controller, its component and connection tables, the client table or the service paths.
 * Enumeration commands keep their cursor in the payload, so each answer tells the client where to
 * go on. Most handlers write their outputs only on success, and HandleRequest stores the resulting
 * status in the header. An unknown code gets kStatusUnknownCommand.
 */
#include "arraysvc/request_handler.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "api/component_record.h"
#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

namespace {

using Table = std::vector<std::pair<uint32_t, api::ApiComponent>>;

// Goes on with an enumeration of a component table, which must be sorted by index. The cursor is
// the last index returned, and upper_bound finds the first entry above it. With indexes 2, 5 and
// 9, cursor 0 yields 2, cursor 5 yields 9, and cursor 9 ends the enumeration. The buffer-size
// field is checked against the minimum and then overwritten with the record size.
uint32_t NextComponent(const Table& table, uint8_t* p) {
  namespace f = api::pl_component;
  if (LoadU32(p + f::kBufferSize) < f::kMinBufferSize) return api::kStatusBufferTooSmall;
  uint32_t cursor = LoadU32(p + f::kCursor);
  auto it = std::upper_bound(table.begin(), table.end(), cursor,
                             [](uint32_t c, const auto& e) { return c < e.first; });
  if (it == table.end()) return api::kStatusEndOfEnumeration;
  StoreU32(p + f::kBufferSize, static_cast<uint32_t>(api::kComponentSize));
  StoreU32(p + f::kCursor, it->first);
  std::memcpy(p + f::kRecord, it->second.data(), api::kComponentSize);
  return api::kStatusOk;
}

// Looks up one component by exact index, which arrives in the cursor field. lower_bound finds the
// first entry not below it, and any other index there means no such component. The cursor is left
// as sent.
uint32_t GetComponent(const Table& table, uint8_t* p) {
  namespace f = api::pl_component;
  if (LoadU32(p + f::kBufferSize) < f::kMinBufferSize) return api::kStatusBufferTooSmall;
  uint32_t index = LoadU32(p + f::kCursor);
  auto it = std::lower_bound(table.begin(), table.end(), index,
                             [](const auto& e, uint32_t i) { return e.first < i; });
  if (it == table.end() || it->first != index) return api::kStatusNoSuchComponent;
  StoreU32(p + f::kBufferSize, static_cast<uint32_t>(api::kComponentSize));
  std::memcpy(p + f::kRecord, it->second.data(), api::kComponentSize);
  return api::kStatusOk;
}

// Unlike components, connections are enumerated by position. The cursor is a 0-based place in the
// table and comes back advanced by one. With three connections, cursors 0, 1 and 2 answer and
// cursor 3 ends the enumeration. No buffer size is checked here.
uint32_t NextConnection(const std::vector<api::ApiConnection>& table, uint8_t* p) {
  namespace f = api::pl_connection;
  uint32_t cursor = LoadU32(p + f::kCursor);
  if (cursor >= table.size()) return api::kStatusEndOfEnumeration;
  StoreU32(p + f::kCursor, cursor + 1);
  std::memcpy(p + f::kRecord, table[cursor].data(), api::kConnectionSize);
  return api::kStatusOk;
}

// Here the cursor field counts from 1, so index 1 is the first connection. Both 0 and any index
// past the table's size are refused.
uint32_t GetConnection(const std::vector<api::ApiConnection>& table, uint8_t* p) {
  namespace f = api::pl_connection;
  uint32_t index = LoadU32(p + f::kCursor);
  if (index == 0 || index > table.size()) return api::kStatusNoSuchComponent;
  std::memcpy(p + f::kRecord, table[index - 1].data(), api::kConnectionSize);
  return api::kStatusOk;
}

uint32_t Path(const std::string& path, uint8_t* p) {
  // The path and its terminating byte must fit in kPathReplyMax bytes; a longer path is refused as
  // a bad state rather than cut short.
  if (path.size() + 1 > api::kPathReplyMax) return api::kStatusBadState;
  platform::StoreText(p + api::path_request::kPath, path.size() + 1, path);
  return api::kStatusOk;
}

// Where a request that changes the configuration carries the stamp of the
// configuration it was meant for; nullopt for every other request.
std::optional<size_t> ChangeStampAt(uint32_t code) {
  // Each code maps to the stamp offset of its own request layout, since the stamp sits at a
  // different place in each.
  switch (code) {
    case api::kCmdCreateArray: return api::create_request::kStamp;
    case api::kCmdDeleteArray:
    case api::kCmdReactivateArray: return api::array_request::kStamp;
    case api::kCmdChangeAlias: return api::alias_request::kStamp;
    case api::kCmdCreateSpare:
    case api::kCmdDeleteSpare:
    case api::kCmdAddPoolSpare:
    case api::kCmdDelPoolSpare: return api::spare_request::kStamp;
    case api::kCmdChangeUnitNum: return api::lun_request::kStamp;
    case api::kCmdDownADrive: return api::down_request::kStamp;
    case api::kCmdSubmitJob: return api::job_request::kStamp;
    case api::kCmdSetCacheInfo: return api::cache_settings::kStamp;
    case api::kCmdEnableDisableCache: return api::cache_switch::kStamp;
    case api::kCmdSetCacheBias: return api::cache_bias::kStamp;
    default: return std::nullopt;
  }
}

uint32_t Dispatch(Controller& ctl, ClientTable& clients, const ServicePaths& paths,
                  api::ApiRequest& packet) {
  // The payload follows the header. Every handler below reads its fields from p and writes its
  // answers back into the same bytes.
  uint8_t* p = packet.data() + api::kReqPayload;
  const uint32_t code = LoadU32(packet.data() + api::kReqCommand);
  // A change meant for an earlier configuration would undo what came since (another
  // console's change, say): it is refused, and its sender reads the configuration again.
  if (const std::optional<size_t> at = ChangeStampAt(code)) {
    const uint32_t stamp = LoadU32(p + *at);
    // A stamp of 0 skips the check, and any other stamp must equal the current one. A mismatch
    // returns before any handler runs, so nothing changes.
    if (stamp != 0 && stamp != ctl.stamp()) return api::kStatusStaleStamp;
  }
  switch (code) {
    case api::kCmdGetNextLogicalComponent: return NextComponent(ctl.Tables().logical, p);
    case api::kCmdGetNextPhysicalComponent: return NextComponent(ctl.Tables().physical, p);
    case api::kCmdGetLogicalComponent: return GetComponent(ctl.Tables().logical, p);
    case api::kCmdGetPhysicalComponent: return GetComponent(ctl.Tables().physical, p);

    case api::kCmdGetNextEvent:
    case api::kCmdGetLastEvent: {
      namespace f = api::pl_event;
      api::ApiEvent e{};
      uint32_t st = code == api::kCmdGetNextEvent
                        ? ctl.events().Next(LoadU32(p + f::kCursor), &e)
                        : ctl.events().Last(&e);
      if (st != api::kStatusOk) return st;
      // Both commands write the event's own number back as the cursor, so the next get-next
      // request can carry it as its starting point.
      StoreU32(p + f::kCursor, LoadU32(e.data() + api::kEvNumber));
      std::memcpy(p + f::kRecord, e.data(), api::kEventSize);
      return api::kStatusOk;
    }

    case api::kCmdRegisterClient:
      // Registration keys on the process id from the packet header, not from the payload.
      return clients.Register(LoadU32(packet.data() + api::kReqProcessId));
    case api::kCmdUnregisterClient:
      clients.Unregister(LoadU32(packet.data() + api::kReqProcessId));
      return api::kStatusOk;

    case api::kCmdGetNextLogicalConnection: return NextConnection(ctl.Tables().logical_connections, p);
    case api::kCmdGetNextPhysicalConnection:
      return NextConnection(ctl.Tables().physical_connections, p);
    case api::kCmdGetNextPhysLogConnection:
      return NextConnection(ctl.Tables().phys_log_connections, p);
    case api::kCmdGetLogicalConnection: return GetConnection(ctl.Tables().logical_connections, p);
    case api::kCmdGetPhysicalConnection: return GetConnection(ctl.Tables().physical_connections, p);
    case api::kCmdGetPhysLogConnection: return GetConnection(ctl.Tables().phys_log_connections, p);

    case api::kCmdSubmitJob: {
      uint32_t number = 0;
      uint32_t st = ctl.SubmitJob(p, &number);
      // The job number is written only when the job was accepted; a refused request leaves that
      // field as it was sent.
      if (st == api::kStatusOk) StoreU32(p + api::job_request::kJobNumberOut, number);
      return st;
    }
    case api::kCmdModifySched: {
      namespace f = api::schedule_request;
      uint32_t next = 0;
      uint32_t st = ctl.ModifySchedule(LoadU32(p + f::kJobNumber), p + f::kSchedule, &next);
      if (st == api::kStatusOk) StoreU32(p + f::kNextRunOut, next);
      return st;
    }
    case api::kCmdChangePriority:
      return ctl.ChangePriority(LoadU32(p + api::priority_request::kJobNumber),
                                LoadU16(p + api::priority_request::kPriority));
    case api::kCmdDeleteJob: return ctl.DeleteJob(LoadU32(p + api::job_number_request::kJobNumber));
    case api::kCmdAbortJob: return ctl.AbortJob(LoadU32(p + api::job_number_request::kJobNumber));
    case api::kCmdGetJob: return ctl.GetJob(LoadU32(p + api::job::kNumber), p);
    case api::kCmdGetNextJob: return ctl.NextJob(p);
    case api::kCmdPauseChannelIO: {
      namespace f = api::pause_request;
      return ctl.PauseIo(LoadU32(p + f::kElement), p[f::kScope], p[f::kAction], p[f::kPeriod]);
    }
    case api::kCmdPercentComplete: {
      namespace f = api::percent_request;
      uint32_t percent = 0;
      uint8_t status = 0;
      uint32_t st = ctl.PercentComplete(LoadU32(p + f::kJobNumber), &percent, &status);
      if (st == api::kStatusOk) {
        StoreU32(p + f::kPercent, percent);
        p[f::kStatus] = status;
      }
      return st;
    }
    case api::kCmdBlinkLight: {
      namespace f = api::blink_request;
      uint8_t mode = p[f::kMode];
      // A mode other than start or stop is refused here, before the controller is asked.
      if (mode != f::kBlinkStart && mode != f::kBlinkStop) return api::kStatusBadParameter;
      return ctl.Blink(LoadU32(p + f::kElement), mode == f::kBlinkStart);
    }
    case api::kCmdCreateArray: {
      namespace f = api::create_request;
      uint32_t array = 0, job = 0;
      uint32_t st = ctl.CreateArray(p, &array, &job);
      if (st == api::kStatusOk) {
        // Both outputs are 16-bit fields, so only the low 16 bits of the array index and of the
        // initialisation job number are written.
        StoreU16(p + f::kArrayIndexOut, static_cast<uint16_t>(array));
        StoreU16(p + f::kInitJobOut, static_cast<uint16_t>(job));
      }
      return st;
    }
    case api::kCmdValidateCreateArrayDevices: {
      // The verdict travels inside the result record, so that the caller gets the
      // per-element detail too; the command itself succeeds.
      uint8_t result[api::validation::kSize];
      // The result is built in a separate buffer and copied over the start of the payload only
      // after ValidateCreate has finished reading the request from it.
      ctl.ValidateCreate(p, result);
      std::memcpy(p, result, sizeof result);
      return api::kStatusOk;
    }
    case api::kCmdChangeAlias:
      return ctl.RenameArray(LoadU32(p + api::alias_request::kArray),
                             platform::LoadText(p + api::alias_request::kName,
                                                api::alias_request::kNameSize));
    case api::kCmdDeleteArray: return ctl.DeleteArray(LoadU32(p + api::array_request::kArray));
    case api::kCmdReactivateArray:
      return ctl.ReactivateArray(LoadU32(p + api::array_request::kArray));
    case api::kCmdCreateSpare: {
      uint32_t array = LoadU32(p + api::spare_request::kArray);
      // Array 0 names the pool, which this command does not take. Pool spares come through the add
      // and delete pool-spare commands, which pass 0.
      if (array == 0) return api::kStatusBadParameter;
      return ctl.CreateSpare(LoadU32(p + api::spare_request::kDevice), array);
    }
    case api::kCmdDeleteSpare:
      return ctl.DeleteSpare(LoadU32(p + api::spare_request::kDevice),
                             LoadU32(p + api::spare_request::kArray), false);
    case api::kCmdAddPoolSpare: return ctl.CreateSpare(LoadU32(p + api::spare_request::kDevice), 0);
    case api::kCmdDelPoolSpare:
      return ctl.DeleteSpare(LoadU32(p + api::spare_request::kDevice), 0, true);
    case api::kCmdRescanSCSI: return ctl.Rescan();
    case api::kCmdChangeUnitNum:
      return ctl.ChangeLun(LoadU32(p + api::lun_request::kArray), p[api::lun_request::kLun]);
    case api::kCmdDownADrive: return ctl.FailDrive(LoadU32(p + api::down_request::kDevice));
    case api::kCmdGetTimeStamp:
      StoreU32(p + api::stamp_request::kStamp, ctl.stamp());
      return api::kStatusOk;

    case api::kCmdGetNextServerLogEntry: {
      namespace f = api::log_request;
      uint32_t mode = LoadU32(p + f::kMode);
      uint32_t cursor = LoadU32(p + f::kCursor);
      if (mode == api::kLogByIndex) {
        uint32_t st = ctl.LogByIndex(cursor, p + f::kEntry);
        // By index, the cursor comes back one lower, so repeated calls walk the log toward index
        // 0. Cursor 5 answers entry 5 and returns 4, while cursor 0 stays 0. In other modes
        // LogNext moves the cursor itself.
        if (st == api::kStatusOk) StoreU32(p + f::kCursor, cursor == 0 ? 0 : cursor - 1);
        return st;
      }
      uint32_t st = ctl.LogNext(&cursor, p + f::kEntry);
      if (st == api::kStatusOk) StoreU32(p + f::kCursor, cursor);
      return st;
    }
    case api::kCmdGetServerLogEntry:
      return ctl.LogByIndex(LoadU32(p + api::log_request::kCursor), p + api::log_request::kEntry);
    case api::kCmdClearServerLog: ctl.ClearLog(); return api::kStatusOk;
    case api::kCmdGetNumberOfRecordsInServerLog:
      StoreU32(p + api::log_request::kCount, ctl.LogCount());
      return api::kStatusOk;

    case api::kCmdCheckPartition: {
      namespace f = api::partition_request;
      uint32_t bits = 0;
      uint32_t st = ctl.CheckPartition(LoadU32(p + f::kElement), LoadU32(p + f::kKind), &bits);
      if (st == api::kStatusOk) StoreU32(p + f::kResult, bits);
      return st;
    }
    case api::kCmdGetServicePath: return Path(paths.service_dir, p);
    case api::kCmdGetGlobalPath: return Path(paths.install_dir, p);

    case api::kCmdGetCacheInfo: {
      namespace f = api::cache_settings;
      uint32_t kb = 0;
      uint8_t record[api::cache_record::kSize];
      uint32_t st = ctl.GetCacheInfo(LoadU16(p + f::kKind), LoadU16(p + f::kIndex), record, &kb);
      if (st == api::kStatusOk) {
        std::memcpy(p + f::kRecord, record, sizeof record);
        StoreU32(p + f::kCacheKbOut, kb);
      }
      return st;
    }
    case api::kCmdSetCacheInfo: {
      namespace f = api::cache_settings;
      uint32_t st = ctl.SetCacheInfo(LoadU16(p + f::kKind), LoadU16(p + f::kIndex), p + f::kRecord);
      if (st != api::kStatusOk) return st;
      uint32_t kb = 0;
      uint8_t record[api::cache_record::kSize];
      // The new cache size is read back for the answer. If that read fails, the change still
      // stands and reports success, and the size field keeps what the request carried.
      if (ctl.GetCacheInfo(LoadU16(p + f::kKind), LoadU16(p + f::kIndex), record, &kb) ==
          api::kStatusOk)
        StoreU32(p + f::kCacheKbOut, kb);
      return api::kStatusOk;
    }
    case api::kCmdEnableDisableCache: {
      namespace f = api::cache_switch;
      return ctl.SwitchCache(LoadU16(p + f::kKind), LoadU16(p + f::kIndex), LoadU32(p + f::kSwitch));
    }
    case api::kCmdGetCacheStatistics: {
      namespace f = api::cache_statistics;
      return ctl.CacheStatistics(LoadU16(p + f::kKind), LoadU16(p + f::kIndex), p);
    }
    case api::kCmdGetProfilerStatistics: {
      namespace f = api::profiler;
      uint32_t value = 0;
      uint32_t st = ctl.ProfilerValue(LoadU32(p + f::kIndex), LoadU32(p + f::kKind),
                                      LoadU32(p + f::kSelector), LoadU32(p + f::kSubSelector),
                                      &value);
      if (st == api::kStatusOk) StoreU32(p + f::kValue, value);
      return st;
    }
    case api::kCmdGetServerInfo: {
      namespace f = api::server_info;
      const SystemInfo& s = ctl.model().system;
      StoreU16(p + f::kMajor, s.version_major);
      StoreU16(p + f::kMinor, s.version_minor);
      p[f::kOsCode] = s.os_code;
      platform::StoreText(p + f::kName, f::kNameSize, s.name);
      // The service text is always arraysvc; the name, version and OS code come from the model's
      // system record.
      platform::StoreText(p + f::kServiceText, f::kServiceTextSize, "arraysvc");
      return api::kStatusOk;
    }
    case api::kCmdSetCacheBias:
      return ctl.SetCacheBias(LoadU32(p + api::cache_bias::kAdapter),
                              LoadU32(p + api::cache_bias::kValue));
    case api::kCmdServiceCommand64:
    case api::kCmdServiceCommand65:
    case api::kCmdServiceCommand66:
      // These three commands are accepted and change nothing.
      return api::kStatusOk;
    default:
      return api::kStatusUnknownCommand;
  }
}

}  // namespace

void HandleRequest(Controller& ctl, ClientTable& clients, const ServicePaths& paths,
                   api::ApiRequest& packet) {
  uint32_t status = Dispatch(ctl, clients, paths, packet);
  // The status goes into the header whatever Dispatch returned, so the caller finds the status and
  // any answer in the same packet.
  StoreU32(packet.data() + api::kReqStatus, status);
}

}  // namespace vmr::arraysvc
