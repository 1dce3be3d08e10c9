// The command dispatcher: every request of the console to a server goes through
// Execute, which checks the server's state, holds the session, obtains read-write
// privilege, fills the request block, calls the API and decides what is shown.
#include <cstring>

#include "api/service_records.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

// A request passes when the table does not know the code (no name) or needs no request. Otherwise
// it must be non-null and at least request_size bytes. For example, a request_size of 16 given 12
// bytes fails, and Execute returns kStatusBadRequest before any state check.
bool RequestFits(uint32_t code, const void* request, size_t size) {
  const CommandInfo& info = InfoOf(code);
  if (!info.name) return true;
  if (info.request_size == 0) return true;
  return request != nullptr && size >= info.request_size;
}

// Pointer-carrying requests must point at buffers.
template <typename T>
bool PointersSet(const T& r);
// These specialisations cover the request kinds that hand buffers to the library. A null pointer
// makes CallApi return kStatusBadRequest instead of calling it, and a component request also needs
// a non-zero size.
template <>
bool PointersSet(const ComponentRequest& r) { return r.cursor && r.record && r.size; }
template <>
bool PointersSet(const ConnectionRequest& r) { return r.cursor && r.connection; }
template <>
bool PointersSet(const EventRequest& r) { return r.cursor && r.event; }

}  // namespace

// A code counts as quiet when the command table marks it so or when this element's quiet flag is
// set. Quiet codes skip the error shown for an unconnected server or a failed session open.
bool RSystemElement::IsQuietCode(uint32_t code) const {
  return InfoOf(code).quiet || flags_.quiet != 0;
}

// Nothing is shown while the element is checking, for success, a lost connection, a wrong API
// version, busy, or the status the caller expected. Anything else sends kNoteShowError for this
// element to the dictionary.
void RSystemElement::ShowError(uint32_t expected) {
  const uint32_t status = last_status_;
  if (flags_.checking) return;
  if (status == kStatusOk || status == kStatusConnectionLost || status == kStatusWrongApiVersion ||
      status == kStatusBusy || status == expected) {
    return;
  }
  // A password requirement also marks the server locked and forgets any password given, so later
  // calls meet the locked branch of Execute's state check.
  if (status == kStatusPasswordRequired) {
    flags_.password_required = 1;
    flags_.password_given = 0;
    SetState(kServerLocked);
  }
  if (theDataStore && theDataStore->Systems()) {
    theDataStore->Systems()->Notify(kNoteShowError, this);
  }
}

// The whole block is zeroed first, so every byte outside the session record, login handle and
// version words is zero on each call. A missing session or handle leaves its field zero too.
void RSystemElement::FillBlock(RequestBlock& block) const {
  block.fill(0);
  if (session_) std::memcpy(block.data() + kBlockSession, session_->bytes, VXM_SESSION_RECORD_SIZE);
  platform::StoreU32(block.data() + kBlockHandle, handle_ ? *handle_ : 0);
  platform::StoreU32(block.data() + kBlockMajor, server_major_);
  platform::StoreU32(block.data() + kBlockMinor, server_minor_);
}

// Without a data store this returns kStatusBusy and leaves last_status_ as it was. Most other
// paths store their status in last_status_ before returning it.
uint32_t RSystemElement::Execute(uint32_t code, void* request, size_t request_size) {
  RDataStore* store = theDataStore;
  if (!store) return kStatusBusy;
  const CommandInfo& info = InfoOf(code);
  if (!RequestFits(code, request, request_size)) {
    last_status_ = kStatusBadRequest;
    return last_status_;
  }

  // 1. State check.
  const int32_t state = SessionState();
  // Connected servers pass, and so do the release and disconnect codes in any state. A server
  // never connected or not responding passes only while checking. A locked one passes while
  // checking, once a password was given, or for a code allowed while locked.
  if (state == kServerConnected || code == CMD_RELEASE_SESSION || code == CMD_DISCONNECT) {
    // accepted
  } else if (state == kServerNeverConnected || state == kServerNotResponding) {
    if (!flags_.checking) {
      last_status_ = kStatusNotConnected;
      if (!IsQuietCode(code)) ShowError(0);
      return last_status_;
    }
  } else if (state == kServerLocked) {
    if (!(flags_.checking || flags_.password_given || IsAllowedWhileLocked(code))) {
      last_status_ = kStatusPasswordRequired;
      // Percent-complete polling of a locked server fails without showing the error.
      if (code != CMD_PERCENT_COMPLETE) ShowError(0);
      return last_status_;
    }
  } else {
    // Any other state returns the previous last_status_ unchanged and makes no call.
    return last_status_;
  }

  // 2. The session codes.
  if (code == CMD_OPEN_SESSION) {
    uint32_t opened = 0;
    uint32_t status = OpenSession(&opened);
    // The opened value is copied back only when the caller gave room for a u32. The status is
    // returned either way.
    if (request && request_size >= sizeof(uint32_t)) std::memcpy(request, &opened, sizeof opened);
    last_status_ = status;
    return status;
  }
  if (code == CMD_RELEASE_SESSION) return ReleaseSession();
  if (code == CMD_DISCONNECT) {
    Disconnect();
    use_count_ = 0;
    return last_status_;
  }

  // 3. Open (or reuse) the session. A server that refuses guests says so at the logon.
  uint32_t status = OpenSession();
  if (status != kStatusOk) {
    // Only a password requirement or a command relay that is down is shown here, and only for
    // codes that are not quiet. Other open failures return without showing anything and without a
    // release.
    if ((status == kStatusPasswordRequired || status == kStatusCommandRelayDown) && !IsQuietCode(code)) {
      ShowError(0);
    }
    return status;
  }

  // 4. Privilege.
  if (info.privileged) {
    bool show = true;
    status = PrivilegeCheck(code, request, &show);
    if (status != kStatusOk) {
      // A failed privilege check releases the session opened in step 3 before returning.
      // PrivilegeCheck may clear show to keep the failure unshown.
      ReleaseSession();
      last_status_ = status;
      if (show && status != info.expected_status && !info.never_shown) ShowError(info.expected_status);
      return status;
    }
  }

  bool session_recovered = false;
  if (store->Busy()) {
    // 5. Another server call is under way: refuse rather than nest.
    status = kStatusBusy;
    // The busy refusal falls through to step 11, so the session is still released and the error
    // can be shown. For percent-complete, the request's status byte also reads kPercentBusy.
    if (code == CMD_PERCENT_COMPLETE) static_cast<uint8_t*>(request)[kPercentStatusByte] = kPercentBusy;
  } else {
    // 6. Cehed access first (it may end the session), then the call itself.
    if (!store->Api().local_only) EvaluateCehedState(code);
    // IsLocked is read after EvaluateCehedState, so a refusal of guests reported by that
    // evaluation is honoured before any call is made.
    if (IsLocked() && !IsAllowedWhileLocked(code) && !flags_.checking) {
      // The server has just said that it refuses guests, and no password was given
      // for it: as in the state check, the call it would refuse is not made, and the
      // server stays what it is, up and refusing guests, instead of being taken for
      // lost.
      ReleaseSession();
      last_status_ = kStatusPasswordRequired;
      if (!IsQuietCode(code)) ShowError(0);
      return last_status_;
    }
    // Every path from here through step 10 reaches EndServerCall before it returns.
    store->BeginServerCall();
    // If the session is gone after the cehed evaluation, the call is refused as busy. This path
    // returns without ReleaseSession.
    if (!HasSession()) {
      // 7.
      store->EndServerCall();
      last_status_ = kStatusBusy;
      return last_status_;
    }
    // 8, 9.
    RequestBlock block;
    FillBlock(block);
    status = CallApi(code, request, block);
    // A session the server gave away while it lay unused: the call is made once more
    // on a new one, and nobody is told of a lost connection.
    if (SessionRenewed(&status, info.privileged)) {
      FillBlock(block);
      status = CallApi(code, request, block);
    }
    // The command relay had ended under the call: on the one started in its place the
    // call is made once more, on a new session.
    if (RelayStartedAgain(&status, info.privileged)) {
      FillBlock(block);
      status = CallApi(code, request, block);
    }
    // The service refused a change meant for an earlier configuration: the one it
    // has now is read again.
    if (status == api::kStatusStaleStamp) flags_.config_stale = 1;
    // 10.
    if (status == kStatusConnectionLost) {
      if (code == CMD_PAUSE_CHANNEL_IO || code == CMD_PAUSE_CHANNEL_IO_ALT) {
        status = kStatusOk;  // pausing channel I/O drops the connection
      } else {
        // Any other lost connection marks the configuration stale so that it is read again.
        flags_.config_stale = 1;
      }
    }
    store->EndServerCall();
    // Session errors skip step 11 and go to SessionRecovery. last_status_ is set again afterwards,
    // so the call's status overrides whatever recovery stored.
    if (IsSessionError(status)) {
      last_status_ = status;
      SessionRecovery(code, status);
      session_recovered = true;
      last_status_ = status;
      return status;
    }
  }
  (void)session_recovered;

  // 11.
  ReleaseSession();
  last_status_ = status;
  // A change the console made is read back on the next tick whether or not the
  // server's events tell of it (its event sender may be stopped). Pausing channel I/O
  // is not: the server stops answering for the pause.
  const bool pause = code == CMD_PAUSE_CHANNEL_IO || code == CMD_PAUSE_CHANNEL_IO_ALT;
  if (status == kStatusOk && info.privileged && info.stamp == StampTarget::kRequest && !pause)
    flags_.config_stale = 1;
  if (status == kStatusOk) return kStatusOk;
  // 12.
  if (!info.never_shown && status != info.expected_status) ShowError(info.expected_status);
  return status;
}

// Writes the configuration stamp and job kind into the caller's request, then maps the code to one
// library entry point. Most entry points get the filled block b. The notify, password and guest
// calls instead get the session record and login handle directly. theDataStore is used without a
// null check, as Execute has already checked it.
uint32_t RSystemElement::CallApi(uint32_t code, void* request, RequestBlock& block) {
  RDataStore* store = theDataStore;
  const VxmEntryPoints& api = store->Api();
  const CommandInfo& info = InfoOf(code);
  uint8_t* b = block.data();
  uint8_t* req = static_cast<uint8_t*>(request);
  const VxmSessionRecord session = SessionValue();
  const uint32_t handle = handle_ ? *handle_ : 0;

  if (!info.name) return kStatusUnknownCommand;
  // A local-only library refuses every code from CMD_GET_NEXT_NOTIFY_ENTRY through
  // CMD_GUEST_MANAGEMENT as unknown. The range relies on the numeric order of those codes.
  if (api.local_only && code >= CMD_GET_NEXT_NOTIFY_ENTRY && code <= CMD_GUEST_MANAGEMENT) {
    return kStatusUnknownCommand;
  }

  // The configuration time stamp and the job kind.
  switch (info.stamp) {
    // The stamp goes at stamp_at, either inside the request itself or inside the record or
    // connection buffer it points at. For the two pointer cases, unset pointers end the call with
    // kStatusBadRequest before anything is written.
    case StampTarget::kRequest:
      platform::StoreU32(req + info.stamp_at, config_stamp_);
      break;
    case StampTarget::kRecord: {
      auto* r = static_cast<ComponentRequest*>(request);
      if (!PointersSet(*r)) return kStatusBadRequest;
      platform::StoreU32(r->record + info.stamp_at, config_stamp_);
      break;
    }
    case StampTarget::kConnection: {
      auto* r = static_cast<ConnectionRequest*>(request);
      if (!PointersSet(*r)) return kStatusBadRequest;
      platform::StoreU32(r->connection + info.stamp_at, config_stamp_);
      break;
    }
    case StampTarget::kNone:
      break;
  }
  if (info.job_kind != 0) req[kJobKindByte] = info.job_kind;

  // word(i) reads the u32 at byte 4*i of the request, so word(0) covers bytes 0 to 3.
  auto word = [req](size_t i) { return platform::LoadU32(req + 4 * i); };

  switch (code) {
    case CMD_GET_NEXT_PHYSICAL_COMPONENT: {
      auto* r = static_cast<ComponentRequest*>(request);
      return api.vxmGetNextPhysicalComponent(b, r->cursor, r->record, r->size);
    }
    case CMD_GET_NEXT_LOGICAL_COMPONENT: {
      auto* r = static_cast<ComponentRequest*>(request);
      return api.vxmGetNextLogicalComponent(b, r->cursor, r->record, r->size);
    }
    case CMD_GET_NEXT_PHYSICAL_CONNECTION: {
      auto* r = static_cast<ConnectionRequest*>(request);
      return api.vxmGetNextPhysicalConnection(b, r->cursor, r->connection);
    }
    case CMD_GET_NEXT_LOGICAL_CONNECTION: {
      auto* r = static_cast<ConnectionRequest*>(request);
      return api.vxmGetNextLogicalConnection(b, r->cursor, r->connection);
    }
    case CMD_CREATE_ARRAY: return api.amCreateArray(b, req);
    case CMD_DELETE_ARRAY: return api.amDeleteArray(b, req);
    case CMD_CREATE_SPARE: return api.amCreateSpare(b, req);
    case CMD_DELETE_SPARE: return api.amDeleteSpare(b, req);
    case CMD_TEST_SPARES:
    case CMD_VERIFY:
    case CMD_RECONSTRUCT:
    case CMD_SUBMIT_JOB:
    case CMD_SUBMIT_JOB_ALT:
    case CMD_FORCE_SPARE:
    case CMD_INITIALIZE:
    case CMD_EXPAND_MIGRATE:
    case CMD_BATTERY_RECONDITION:
      return api.vxmSubmitJob(b, req);
    case CMD_REACTIVATE_ARRAY: return api.amReactivateArray(b, req);
    case CMD_CHANGE_ALIAS: return api.amChangeAlias(b, req);
    case CMD_PAUSE_CHANNEL_IO:
    case CMD_PAUSE_CHANNEL_IO_ALT:
      // Pause and rescan first raise the relay's call timeout. The store records the new timeout
      // only when the relay accepted it, and a local-only library skips this step.
      if (!api.local_only && api.rmChangeTimeout(session, kTimeoutPauseIo) == kStatusOk)
        store->SetRelayCallTimeout(kTimeoutPauseIo);
      return api.vxmPauseChannelIO(b, req);
    case CMD_BLINK_LIGHT: return api.amBlinkLight(b, req);
    case CMD_PERCENT_COMPLETE: {
      uint32_t status = api.vxmPercentComplete(b, req);
      // A failure also writes kPercentFailed into the request's status byte, so the caller sees it
      // in the request as well as in the status.
      if (status != kStatusOk) req[kPercentStatusByte] = kPercentFailed;
      return status;
    }
    case CMD_ABORT_JOB: return api.vxmAbortJob(b, word(0));
    case CMD_GET_NEXT_NOTIFY_ENTRY: {
      // The notify index is read from word 0, passed in and out, and written back to bytes 0 to 3
      // whatever the status. The entry itself is written from byte 4 onward.
      int32_t index = static_cast<int32_t>(word(0));
      uint32_t status = api.rmGetNextNotifyEntry(session, handle, &index, req + 4);
      platform::StoreU32(req, static_cast<uint32_t>(index));
      return status;
    }
    case CMD_NOTIFY_ADD_ENTRY: return api.rmNotifyAddEntry(session, handle, req);
    case CMD_NOTIFY_REMOVE_ENTRY: return api.rmNotifyRemoveEntry(session, handle, req);
    case CMD_CHANGE_PASSWORD: {
      auto* r = static_cast<ChangePasswordRequest*>(request);
      // Both passwords are cut to end with a zero byte within VXM_PASSWORD_SIZE, so the copy and
      // the library never read past the fields. Read-write privilege is then taken with the old
      // password, and the change is attempted only when that succeeds.
      r->old_password[VXM_PASSWORD_SIZE - 1] = 0;
      r->new_password[VXM_PASSWORD_SIZE - 1] = 0;
      std::string old_copy = r->old_password;
      uint32_t status = api.rmSetReadWritePrivilege(session, handle, old_copy.c_str());
      if (status == kStatusOk) {
        status = api.rmChangePassword(session, handle, r->old_password, r->new_password);
      }
      return status;
    }
    case CMD_GUEST_MANAGEMENT: {
      const uint16_t op = platform::LoadU16(req + kGuestOperationByte);
      uint32_t value = platform::LoadU32(req + kGuestValueByte);
      uint32_t status = api.rmGuestManagement(session, handle, op, &value);
      platform::StoreU32(req + kGuestValueByte, value);
      // Any operation other than kGuestQuery drops the given-password flag and evaluates cehed
      // access again, so the locked state follows the new setting. It also marks the configuration
      // stale.
      if (status == kStatusOk && op != kGuestQuery) {
        flags_.password_given = 0;
        EvaluateCehedState(code);
        flags_.config_stale = 1;
      }
      return status;
    }
    case CMD_GET_NEXT_JOB: return api.vxmGetNextJob(b, req);
    case CMD_DELETE_JOB: return api.vxmDeleteJob(b, word(0));
    case CMD_MODIFY_SCHEDULE: return api.vxmModifySched(b, req);
    case CMD_GET_JOB: return api.vxmGetJob(b, req);
    // Starting events counts as success when StartEvents returns zero or more; otherwise the
    // current last_status_ is returned.
    case CMD_NOTIFY_ACTIVE: return StartEvents() >= 0 ? kStatusOk : last_status_;
    case CMD_NOTIFY_REMOVE_ACTIVE:
      StopEvents();
      return kStatusOk;
    case CMD_GET_LOGICAL_COMPONENT:
    case CMD_GET_PHYSICAL_COMPONENT: {
      // These pass the cursor's value rather than its address, so the call cannot change the
      // caller's cursor.
      auto* r = static_cast<ComponentRequest*>(request);
      return code == CMD_GET_LOGICAL_COMPONENT
                 ? api.vxmGetLogicalComponent(b, *r->cursor, r->record, r->size)
                 : api.vxmGetPhysicalComponent(b, *r->cursor, r->record, r->size);
    }
    case CMD_ADD_POOL_SPARE: return api.amAddPoolSpare(b, req);
    case CMD_DELETE_POOL_SPARE: return api.amDelPoolSpare(b, req);
    case CMD_CHANGE_UNIT_NUMBER: return api.amChangeUnitNum(b, req);
    case CMD_DOWN_DRIVE: return api.amDownADrive(b, req);
    case CMD_GET_TIMESTAMP: {
      // Word 0 is the stamp's starting value, and the stamp the library leaves is written back to
      // bytes 0 to 3 whatever the status.
      uint32_t stamp = word(0);
      uint32_t status = api.vxmGetTimeStamp(b, &stamp);
      platform::StoreU32(req, stamp);
      return status;
    }
    case CMD_RESCAN_SCSI:
      if (!api.local_only && api.rmChangeTimeout(session, kTimeoutRescan) == kStatusOk)
        store->SetRelayCallTimeout(kTimeoutRescan);
      return api.vxmRescanSCSI(b);
    case CMD_GET_NEXT_SERVER_LOG_ENTRY: {
      auto* r = static_cast<LogWalkRequest*>(request);
      if (!r->entry) return kStatusBadRequest;
      return api.vxmGetNextServerLogEntry(b, r->mode, &r->cursor, r->entry);
    }
    case CMD_GET_SERVER_LOG_ENTRY: {
      auto* r = static_cast<LogGetRequest*>(request);
      if (!r->entry) return kStatusBadRequest;
      return api.vxmGetServerLogEntry(b, r->word0, r->word1, r->entry);
    }
    case CMD_CLEAR_SERVER_LOG: return api.vxmClearServerLog(b);
    case CMD_GET_SERVER_LOG_COUNT: {
      uint32_t count = word(0);
      uint32_t status = api.vxmGetNumberOfRecordsInServerLog(b, &count);
      platform::StoreU32(req, count);
      return status;
    }
    case CMD_GET_NEXT_EVENT:
    case CMD_GET_LAST_EVENT: {
      auto* r = static_cast<EventRequest*>(request);
      if (!PointersSet(*r)) return kStatusBadRequest;
      return code == CMD_GET_NEXT_EVENT ? api.vxmGetNextEvent(b, r->cursor, r->event)
                                        : api.vxmGetLastEvent(b, r->cursor, r->event);
    }
    case CMD_CHANGE_PRIORITY: return api.vxmChangePriority(b, req);
    case CMD_CHECK_PARTITION: return api.vxmCheckPartition(b, req);
    case CMD_VALIDATE_CREATE_ARRAY: {
      auto* r = static_cast<ValidateRequest*>(request);
      if (!r->definition || !r->result) return kStatusBadRequest;
      return api.amValidateCreateArrayDevices(b, r->definition, r->result);
    }
    case CMD_GET_CACHE_INFO: return api.vxmGetCacheInfo(b, req);
    case CMD_SET_CACHE_INFO: return api.vxmSetCacheInfo(b, req);
    case CMD_CACHE_MODE_3: return api.vxmEnableDisableCache(b, req, 3);
    case CMD_CACHE_MODE_2: return api.vxmEnableDisableCache(b, req, 2);
    case CMD_GET_CACHE_STATISTICS: return api.vxmGetCacheStatistics(b, req);
    case CMD_GET_PROFILER_STATISTICS: return api.vxmGetProfilerStatistics(b, req);
    case CMD_GET_SERVER_INFO: {
      uint32_t status = api.vxmGetServerInfo(b, req);
      if (status == kStatusOk) {
        // The versions are kept only on success. They are read as u16 and widened, and FillBlock
        // writes them into every later request block at kBlockMajor and kBlockMinor.
        server_major_ = platform::LoadU16(req + api::server_info::kMajor);
        server_minor_ = platform::LoadU16(req + api::server_info::kMinor);
      }
      return status;
    }
    case CMD_SET_CACHE_BIAS: return api.vxmSetCacheBias(b, req);
    default:
      return kStatusUnknownCommand;
  }
}

}  // namespace vmr::console
