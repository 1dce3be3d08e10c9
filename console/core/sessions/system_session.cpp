// Sessions of a server: connect and log in, the use count, disconnect, privileges
// and the password cache, cehed access, event announcement, session recovery, and
// the connection checks.
#include <algorithm>
#include <cstring>

#include "api/service_records.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/command_relay_watch.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "console/core/sessions/session_records.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

void FillOpenArgument(SessionOpenArgument& arg, const char* transport, const std::string& name) {
  arg.fill(0);
  platform::StoreText(arg.data() + kOpenTransport, kOpenTransportSize, transport);
  platform::StoreText(arg.data() + kOpenName, kOpenNameSize, name);
}

// The login text carries the password in the clear; the relay scrambles it with the
// call's seed before it leaves this machine. False for a password too long for the
// text, which no server would take.
bool FillLogin(LoginRecord& login, const std::string* password) {
  login.fill(0);
  std::string text = password ? kLoginSuperuserText + *password : std::string(kLoginUserText);
  if (text.size() >= kLoginTextSize) return false;
  platform::StoreU16(login.data() + kLoginKind, kLoginKindValue);
  platform::StoreU16(login.data() + kLoginLength, static_cast<uint16_t>(text.size()));
  platform::StoreText(login.data() + kLoginText, kLoginTextSize, text);
  std::fill(text.begin(), text.end(), '\0');
  return true;
}

// A session the API library keeps with this machine itself, not through the relay.
bool IsOwnMachineSession(const VxmSessionRecord& record) {
  return platform::LoadU32(record.bytes + kSessIdentity) == kSessLocalIdentity;
}

// A logon the server answered without taking it: not a broken connection.
bool LogonRefused(uint32_t status) {
  return status == kStatusPasswordRequired || (status != kStatusOk && !IsSessionError(status));
}

void FillConsoleAddress(ConsoleAddress& address, const char* transport) {
  address.fill(0);
  platform::StoreText(address.data() + kAddrTransport, kAddrTransportSize, transport);
}

}  // namespace

VxmSessionRecord RSystemElement::SessionValue() const {
  return session_ ? *session_ : VxmSessionRecord{};
}

void RSystemElement::FreeSession() {
  session_.reset();
  handle_.reset();
}

uint32_t RSystemElement::OpenSession(uint32_t* opened, const std::string* password) {
  if (opened) *opened = 0;
  if (HasSession()) {
    ++use_count_;
    last_status_ = kStatusOk;
    return kStatusOk;
  }
  // A server that has stopped answering is tried again only by its checks: the poll
  // holding a session for its events would wait for it on every tick, and no command
  // is taken for it until a check finds it again.
  const int32_t state = SessionState();
  if ((state == kServerNeverConnected || state == kServerNotResponding) && !flags_.checking &&
      !theDataStore->Api().local_only) {
    last_status_ = kStatusNotConnected;
    return last_status_;
  }
  uint32_t status = Connect(password);
  if (opened && status == kStatusOk) *opened = 1;
  return status;
}

uint32_t RSystemElement::ReleaseSession() {
  last_status_ = kStatusOk;
  if (HasSession()) {
    if (--use_count_ <= 0) {
      use_count_ = 0;
      Disconnect();
    }
  }
  return last_status_;
}

uint32_t RSystemElement::Connect(const std::string* password) {
  RDataStore* store = theDataStore;
  const VxmEntryPoints& api = store->Api();
  const char* transport = TransportText(transport_);
  if (!transport) {
    last_status_ = kStatusBadTransport;
    ShowError(0);
    return last_status_;
  }
  if (store->Busy()) {
    last_status_ = kStatusBusy;
    return last_status_;
  }
  if (api.local_only) {
    // The local console's session is only a pair of allocations.
    session_ = std::make_unique<VxmSessionRecord>();
    handle_ = std::make_unique<uint32_t>(0);
    use_count_ = 1;
    last_status_ = kStatusOk;
    return kStatusOk;
  }

  SessionOpenArgument arg;
  FillOpenArgument(arg, transport, name_);
  const bool typed = password != nullptr;
  if (!typed && flags_.password_given && !password_.empty()) password = &password_;

  bool opened = false, logged_in = false, in_call = true;
  auto record = std::make_unique<VxmSessionRecord>();
  auto handle = std::make_unique<uint32_t>(0);
  store->BeginServerCall();
  uint32_t status = api.rmOpenSession(arg.data(), record.get());
  // No command relay took the call: one that had ended and runs again now takes it
  // once more; one that waits for its next start is no fault of the server.
  if (RelayStartedAgain(&status, false)) {
    status = api.rmOpenSession(arg.data(), record.get());
  }
  if (status == kStatusCommandRelayDown) {
    store->EndServerCall();
    last_status_ = status;
    return status;
  }
  if (status == kStatusOk) {
    opened = true;
    ApplyCallTimeout(*record);
    status = LogOn(*record, handle.get(), password, typed);
    if (LogonRefused(status)) {
      api.rmCloseSession(*record);
      store->EndServerCall();
      last_status_ = status;
      if (status == kStatusPasswordRequired && !password) MarkRefusingGuests();
      return status;
    }
    if (status == kStatusOk) {
      logged_in = true;
      session_ = std::move(record);
      handle_ = std::move(handle);
      use_count_ = 1;
      store->EndServerCall();
      in_call = false;
      std::array<uint8_t, api::server_info::kSize> info{};
      platform::StoreU16(info.data() + api::server_info::kMajor, 4);
      platform::StoreU16(info.data() + api::server_info::kMinor, 1);
      status = Execute(CMD_GET_SERVER_INFO, info.data(), info.size());
      if (status == kStatusOk) {
        store->BeginServerCall();
        in_call = true;
        int64_t started = StartEvents();
        if (started >= 0) {
          store->EndServerCall();
          last_status_ = kStatusOk;
          return kStatusOk;
        }
        status = last_status_ != kStatusOk ? last_status_ : kStatusConnectionLost;
      }
      use_count_ = 0;
      if (!HasSession()) {
        // The failed call has run the session recovery already.
        FreeSession();
        if (in_call) store->EndServerCall();
        last_status_ = status;
        return status;
      }
      record = std::move(session_);
      handle = std::move(handle_);
    }
  }
  // Clean up whatever was set up.
  if (logged_in) api.rmServerLogout(*record, *handle);
  if (opened) api.rmCloseSession(*record);
  FreeSession();
  use_count_ = 0;
  if (in_call) store->EndServerCall();
  last_status_ = status;
  SessionRecovery(CMD_OPEN_SESSION, status);
  return last_status_;
}

uint32_t RSystemElement::LogOn(const VxmSessionRecord& record, uint32_t* handle,
                                const std::string*& password, bool typed) {
  const VxmEntryPoints& api = theDataStore->Api();
  LoginRecord login;
  uint32_t status = FillLogin(login, password) ? api.rmServerLogin(record, handle, login.data())
                                               : kStatusWrongPassword;
  if (password && !typed && LogonRefused(status) && status != kStatusPasswordRequired) {
    // The password given for the server no longer opens it (changed elsewhere,
    // say): the console holds none for it now, and logs on as everyone else.
    ForgetGivenPassword();
    password = nullptr;
    FillLogin(login, nullptr);
    status = api.rmServerLogin(record, handle, login.data());
  }
  login.fill(0);
  return status;
}

bool RSystemElement::SessionRenewed(uint32_t* status, bool privileged) {
  if (*status != kStatusSessionUnknown || !HasSession()) return false;
  return RenewSession(status, privileged, true);
}

bool RSystemElement::RelayStartedAgain(uint32_t* status, bool privileged) {
  RDataStore* store = theDataStore;
  CommandRelayWatch* watch = store ? store->CommandRelay() : nullptr;
  if (*status != kStatusConnectionLost && *status != kStatusCommandServerNotReached) return false;
  if (!watch || store->Api().local_only) return false;
  // The restart drops the listed servers' sessions, this one's among them.
  const bool had_session = HasSession();
  switch (watch->AfterLostCall()) {
    case CommandRelayWatch::AfterLoss::kRunning:
      return false;
    case CommandRelayWatch::AfterLoss::kDown:
      *status = kStatusCommandRelayDown;
      return false;
    case CommandRelayWatch::AfterLoss::kStartedAgain:
      break;
  }
  // The relay started in place of the ended one waits its own default time.
  store->SetRelayCallTimeout(kTimeoutRelayCalls);
  // Without a session (none was open yet) the caller simply calls again.
  // This machine's session is the library's own, and stays good.
  if (!had_session || (session_ && IsOwnMachineSession(*session_))) return true;
  return RenewSession(status, privileged, false);
}

void RSystemElement::DropRelaySession() {
  if (!session_ || IsOwnMachineSession(*session_)) return;
  FreeSession();
  use_count_ = 0;
}

bool RSystemElement::RenewSession(uint32_t* status, bool privileged, bool close_old) {
  const VxmEntryPoints& api = theDataStore->Api();
  const char* transport = TransportText(transport_);
  if (api.local_only || !transport) return false;
  SessionOpenArgument arg;
  FillOpenArgument(arg, transport, name_);
  const std::string* password = flags_.password_given && !password_.empty() ? &password_ : nullptr;

  auto record = std::make_unique<VxmSessionRecord>();
  auto handle = std::make_unique<uint32_t>(0);
  uint32_t renewed = api.rmOpenSession(arg.data(), record.get());
  if (renewed != kStatusOk) {
    *status = renewed;
    return false;
  }
  renewed = LogOn(*record, handle.get(), password, false);
  // The password that the privilege check of this very command found good, if any.
  const bool password_checked = !password_.empty() && flags_.password_time != kPasswordExpired &&
                                flags_.password_time != kPasswordNotSet;
  if (renewed == kStatusOk && privileged && !password && password_checked) {
    std::string copy = password_;
    renewed = api.rmSetReadWritePrivilege(*record, *handle, copy.c_str());
    std::fill(copy.begin(), copy.end(), '\0');
    if (renewed != kStatusOk) api.rmServerLogout(*record, *handle);
  }
  if (renewed != kStatusOk) {
    api.rmCloseSession(*record);
    *status = renewed;
    return false;
  }
  // The server has no session to log off; only the relay's side of it is closed. A
  // relay that ended took its side along, and its handle is the new relay's to give.
  if (close_old && session_) api.rmCloseSession(*session_);
  session_ = std::move(record);
  handle_ = std::move(handle);
  if (use_count_ <= 0) use_count_ = 1;
  ApplyCallTimeout(*session_);
  return true;
}

uint32_t RSystemElement::Disconnect() {
  if (!HasSession()) {
    use_count_ = 0;
    return last_status_;
  }
  RDataStore* store = theDataStore;
  if (store->Busy()) return last_status_;
  const VxmEntryPoints& api = store->Api();
  if (!api.local_only) {
    store->BeginServerCall();
    api.rmServerLogout(*session_, *handle_);
    last_status_ = api.rmCloseSession(*session_);
    store->EndServerCall();
  }
  FreeSession();
  use_count_ = 0;
  // The event cursor stays: a session is closed whenever no command holds it, while
  // the connection (and what the console has seen of its events) goes on until it
  // is lost (MarkConnectionLost).
  return last_status_;
}

uint32_t RSystemElement::SetReadWritePrivilege(const std::string& password) {
  uint32_t status = OpenSession(nullptr, &password);
  if (status != kStatusOk) {
    if (!IsSessionError(status)) flags_.password_time = kPasswordExpired;
    return status;
  }
  const VxmEntryPoints& api = theDataStore->Api();
  std::string copy = password;
  // The local-only console checks its own password file through the same entry.
  auto grant = [&] {
    return api.local_only ? api.rmSetReadWritePrivilege(SessionValue(), 0, copy.c_str())
                          : api.rmSetReadWritePrivilege(*session_, *handle_, copy.c_str());
  };
  status = grant();
  if (SessionRenewed(&status, false)) status = grant();
  last_status_ = status;
  if (status != kStatusOk) flags_.password_time = kPasswordExpired;
  if (IsSessionError(status)) {
    SessionRecovery(CMD_OPEN_SESSION, status);
  } else {
    ReleaseSession();
  }
  last_status_ = status;
  return status;
}

bool RSystemElement::AskPassword(uint32_t* status, bool* show) {
  std::string user, typed;
  RDataStore* store = theDataStore;
  if (!store->LoginPrompt().Prompt(user, typed, *this)) {
    *status = kStatusPasswordRefused;
    *show = !user.empty();
    return false;
  }
  password_ = typed;
  flags_.password_time = store->StoreClock();
  return true;
}

bool RSystemElement::EnsurePassword() {
  if (!(flags_.password_required && !flags_.password_given)) return true;
  uint32_t status;
  bool show;
  if (!AskPassword(&status, &show)) return false;
  flags_.password_given = 1;
  if (RSystemDictionary* systems = theDataStore->Systems()) {
    if (RSystemElement* stored = systems->FindServer(Key()); stored && stored != this) {
      stored->password_ = password_;
      stored->flags_.password_time = flags_.password_time;
      stored->flags_.password_given = 1;
    }
  }
  return true;
}

uint32_t RSystemElement::PrivilegeCheck(uint32_t code, const void* request, bool* show) {
  *show = true;
  if (code == CMD_GUEST_MANAGEMENT && request &&
      platform::LoadU16(static_cast<const uint8_t*>(request) + kGuestOperationByte) == kGuestQuery) {
    return kStatusOk;
  }
  RDataStore* store = theDataStore;
  const int32_t cache = store->Settings().password_cache_minutes;
  bool fresh = flags_.password_time != kPasswordExpired &&
               (cache == -1 ||
                static_cast<int64_t>(store->StoreClock()) - flags_.password_time <
                    static_cast<int64_t>(cache) * 60);
  if (!fresh) flags_.password_time = kPasswordNotSet;
  if (fresh) {
    // The cached password is checked again at every change, by both consoles: it may
    // have been changed, or its file removed, since it was given.
    std::string copy = password_;
    auto grant = [&] {
      return store->Api().rmSetReadWritePrivilege(SessionValue(), handle_ ? *handle_ : 0,
                                                  copy.c_str());
    };
    uint32_t status = grant();
    if (SessionRenewed(&status, false)) status = grant();
    std::fill(copy.begin(), copy.end(), '\0');
    if (status == kStatusWrongPassword) {
      // The password was changed since it was given: the cached one is forgotten and
      // the password asked for again, as on the first change.
      std::fill(password_.begin(), password_.end(), '\0');
      password_.clear();
      flags_.password_time = kPasswordNotSet;
    } else if (status != kStatusOk) {
      return status;
    }
  }
  uint32_t status = kStatusOk;
  if (flags_.password_time != kPasswordNotSet || AskPassword(&status, show)) return kStatusOk;
  return kStatusPasswordRefused;
}

int64_t RSystemElement::StartEvents() {
  RDataStore* store = theDataStore;
  const VxmEntryPoints& api = store->Api();
  const char* transport = TransportText(transport_);
  if (!transport) return -1;
  if (api.local_only) return 0;
  ConsoleAddress address;
  FillConsoleAddress(address, transport);
  uint32_t last_event = 0;
  store->BeginServerCall();
  uint32_t status =
      api.rmNotifyActive(SessionValue(), handle_ ? *handle_ : 0, address.data(), &last_event);
  store->EndServerCall();
  if (status != kStatusOk) {
    last_status_ = status;
    SessionRecovery(CMD_OPEN_SESSION, status);
    return -1;
  }
  uint32_t cursor = 0;
  api::ApiEvent event{};
  EventRequest req{&cursor, event.data()};
  status = Execute(CMD_GET_LAST_EVENT, req);
  // A service that holds no event yet is announced all the same, at event 0.
  if (status == kStatusNoEvents) {
    last_status_ = kStatusOk;
    return 0;
  }
  return status == kStatusOk ? static_cast<int64_t>(cursor) : -1;
}

bool RSystemElement::StopEvents() {
  RDataStore* store = theDataStore;
  const VxmEntryPoints& api = store->Api();
  const char* transport = TransportText(transport_);
  if (!transport) return false;
  if (api.local_only) return true;
  if (!store->ReceivesEvents()) return true;
  ConsoleAddress address;
  FillConsoleAddress(address, transport);
  store->BeginServerCall();
  uint32_t status = api.rmNotifyRemoveActive(SessionValue(), handle_ ? *handle_ : 0, address.data());
  store->EndServerCall();
  if (status != kStatusOk) {
    last_status_ = status;
    SessionRecovery(CMD_NOTIFY_REMOVE_ACTIVE, status);
    return false;
  }
  return true;
}

void RSystemElement::EvaluateCehedState(uint32_t code) {
  RDataStore* store = theDataStore;
  const VxmEntryPoints& api = store->Api();
  if (api.local_only || !HasSession()) return;
  uint32_t answer = 0;
  uint32_t status = api.rmGuestManagement(*session_, *handle_, kGuestQuery, &answer);
  if (RelayStartedAgain(&status, false)) status = api.rmGuestManagement(*session_, *handle_, kGuestQuery, &answer);
  // The console's relay, not the server, is down: the call itself says so.
  if (status == kStatusCommandRelayDown) return;
  if (status != kStatusOk) {
    last_status_ = status;
    SessionRecovery(code, status);
    return;
  }
  const bool allowed = (answer & 0xFFFF) == 1;
  const int32_t before = State();
  if (allowed || flags_.password_given) {
    SetState(kServerConnected);
    RecomputeConnectedState();
  } else {
    SetState(kServerLocked);
  }
  if (!allowed) flags_.password_required = 1;
  const bool notify = before == kServerNeverConnected || before == kServerNotResponding ||
                      (before == kServerLocked && allowed) ||
                      (before != kServerLocked && !allowed);
  if (notify) NotifyChanged();
}

void RSystemElement::MarkRefusingGuests() {
  const int32_t before = State();
  SetState(kServerLocked);
  flags_.password_required = 1;
  if (before != kServerLocked) NotifyChanged();
}

void RSystemElement::ForgetGivenPassword() {
  flags_.password_given = 0;
  flags_.password_time = kPasswordExpired;
}

void RSystemElement::MarkConnectionLost() {
  SetState(flags_.never_connected ? kServerNeverConnected : kServerNotResponding);
  if (flags_.event_cursor_started) flags_.events_resume = 1;
  flags_.event_cursor_started = 0;
  NotifyChanged();
}

void RSystemElement::SessionRecovery(uint32_t code, uint32_t status) {
  Disconnect();
  last_status_ = status;
  if (status == kStatusPasswordRequired && !flags_.password_given) {
    // The server has answered that it refuses guests (cehed access was disabled under
    // a cehed session): it is up, not lost.
    MarkRefusingGuests();
    const bool connecting = code == CMD_OPEN_SESSION || code == CMD_GET_SERVER_INFO;
    if (!(IsQuietCode(code) || connecting || flags_.checking)) ShowError(0);
    last_status_ = status;
    return;
  }
  REventDictionary* events = theDataStore->Events();
  const bool quiet = IsQuietCode(code);
  switch (SessionState()) {
    case kServerConnected:
      if (events && !flags_.adding) events->DeliverConnectionEvent(*this, true);
      if (!(quiet || flags_.checking)) {
        last_status_ = status;
        ShowError(0);
      }
      MarkConnectionLost();
      break;
    case kServerLocked:
      if (quiet || code == CMD_OPEN_SESSION || code == CMD_GET_SERVER_INFO || flags_.checking) {
        if (status != kStatusPasswordRequired && events) events->DeliverConnectionEvent(*this, true);
      } else {
        ShowError(0);
      }
      MarkConnectionLost();
      break;
    case kServerNeverConnected:
    case kServerNotResponding:
      if (!quiet) ShowError(0);
      MarkConnectionLost();
      break;
    default:
      MarkConnectionLost();
      break;
  }
  last_status_ = status;
}

void RSystemElement::BeginShortCalls() {
  ++short_calls_;
  if (HasSession()) ApplyCallTimeout(*session_);
}

void RSystemElement::EndShortCalls() {
  if (short_calls_ > 0) --short_calls_;
  // Without a session the relay keeps the short time-out until the next session
  // that needs the usual one is opened.
  if (HasSession()) ApplyCallTimeout(*session_);
}

void RSystemElement::ApplyCallTimeout(const VxmSessionRecord& session) {
  RDataStore* store = theDataStore;
  const VxmEntryPoints& api = store->Api();
  if (api.local_only) return;
  const uint32_t now = store->RelayCallTimeout();
  // A longer time-out that a command chose for itself (pausing I/O, a rescan) is
  // left as it is; only the checks' short one is taken back.
  const uint32_t want = short_calls_ > 0 ? kTimeoutChecks
                        : now == kTimeoutChecks ? kTimeoutRelayCalls
                                                : now;
  if (want == now) return;
  if (api.rmChangeTimeout(session, want) == kStatusOk) store->SetRelayCallTimeout(want);
}

uint32_t RSystemElement::ReadTimeStamp(uint32_t* stamp) {
  uint32_t status = kStatusBusy;
  for (int i = 0; i < kBusyRetries && status == kStatusBusy; ++i) {
    status = Execute(CMD_GET_TIMESTAMP, stamp, sizeof *stamp);
  }
  return status;
}

bool RSystemElement::CheckServer() {
  // A server that does not answer is given up after a short wait, so that the
  // window and the other servers are not held for the usual call time-out.
  BeginShortCalls();
  struct ShortCallsEnd {
    RSystemElement* server;
    ~ShortCallsEnd() { server->EndShortCalls(); }
  } short_calls_end{this};
  RDataStore* store = theDataStore;
  REventDictionary* events = store->Events();
  RSystemDictionary* systems = store->Systems();
  if (State() == kServerLocked && !flags_.password_given) {
    if (events) events->StartEventCursor(*this);
    return true;
  }
  systems->Notify(kNoteRereadBegins, this);
  store->BeginQuietServerCall();
  RemoveTreeLinks();

  bool ok = false;
  uint32_t first = 0;
  if (ReadTimeStamp(&first) == kStatusOk) {
    for (int pass = 0; pass < kMaxBuildPasses; ++pass) {
      if (!BuildTree() || !BuildJobs()) {
        ok = false;
        break;
      }
      uint32_t second = 0;
      if (ReadTimeStamp(&second) != kStatusOk) {
        ok = false;
        break;
      }
      if (second == first) {
        ok = true;
        break;
      }
      // The configuration changed under the build: build it again.
      RemoveTreeLinks();
      first = second;
      if (pass + 1 == kMaxBuildPasses) {
        // It keeps changing: keep what was read and let the poll rebuild it.
        ok = BuildTree() && BuildJobs();
        flags_.config_stale = 1;
      }
    }
  }
  if (!ok) {
    RemoveTreeLinks();
    if (State() == kServerLocked) ok = true;
  }
  store->EndQuietServerCall();
  systems->Notify(kNoteRereadEnds, this);
  if (ok) {
    if (events) events->StartEventCursor(*this);
    flags_.never_connected = 0;
  }
  return ok;
}

bool RSystemElement::CheckConnection(const RElementKey& server_key) {
  if (!theDataStore || !theDataStore->Systems()) return false;
  RSystemDictionary* systems = theDataStore->Systems();
  RSystemElement* stored = systems->FindServer(server_key);
  if (!stored) return false;
  const int32_t before = stored->State();
  bool ok = stored->CheckServer();
  stored = systems->FindServer(server_key);
  if (stored && stored->State() != before) systems->Notify(kNoteElementChanged, stored);
  return ok;
}

void RSystemElement::PingServer() {
  RDataStore* store = theDataStore;
  if (store->Busy()) return;
  const VxmEntryPoints& api = store->Api();
  REventDictionary* events = store->Events();
  const int32_t before = SessionState();
  flags_.checking = 1;
  BeginShortCalls();
  bool reachable = false;
  const uint32_t opened = OpenSession();
  if (opened == kStatusCommandRelayDown) {
    // The console's relay, not the server, is down: the server stays as it was.
    EndShortCalls();
    flags_.checking = 0;
    return;
  }
  // A server that refuses guests, and whose password this console was not given,
  // has answered the logon: it is up.
  if (opened == kStatusPasswordRequired && IsLocked()) reachable = true;
  if (opened == kStatusOk) {
    // A server that refuses guests, and whose password this console was not given,
    // has answered the connection (its version, the announcement for its events):
    // it is up, and it would refuse the reads of missed events and of its stamp.
    if (IsLocked()) {
      reachable = true;
    } else {
      reachable = events ? events->FetchMissedAndCheckStamp(*this) != 0 : true;
    }
    if (reachable && HasSession() && !api.local_only) {
      store->BeginServerCall();
      uint32_t answer = 0;
      uint32_t status = api.rmGuestManagement(*session_, *handle_, kGuestQuery, &answer);
      if (RelayStartedAgain(&status, false)) {
        status = api.rmGuestManagement(*session_, *handle_, kGuestQuery, &answer);
      }
      store->EndServerCall();
      if (status == kStatusCommandRelayDown) {
        // Left as it was, as for a relay found down at the logon.
      } else if (status != kStatusOk) {
        last_status_ = kStatusNotConnected;
        SessionRecovery(CMD_OPEN_SESSION, kStatusNotConnected);
        reachable = false;
      } else if ((answer & 0xFFFF) != 1 && !flags_.password_given) {
        last_status_ = kStatusPasswordRequired;
      }
    }
  }
  if (before == kServerConnected && !reachable) {
    // A session error during the ping has run the session recovery, which marked the
    // connection lost and delivered its event already: one loss, one event.
    if (SessionState() == kServerConnected) {
      MarkConnectionLost();
      if (events) events->DeliverConnectionEvent(*this, true);
    }
  } else if ((before == kServerNeverConnected || before == kServerNotResponding) && reachable) {
    if (events) events->DeliverConnectionEvent(*this, false);
  }
  EndShortCalls();
  ReleaseSession();
  flags_.checking = 0;
}

}  // namespace vmr::console
