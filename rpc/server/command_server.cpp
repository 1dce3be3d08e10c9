#include "rpc/server/command_server.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "api/api_records.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "rpc/server/password_file.h"
#include "rpc/wire/password_scrambler.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {
namespace {

void SplitLogin(const LoginText& login, std::string* user, std::string* password) {
  SplitLoginText(login.text.substr(0, std::min<size_t>(login.length, login.text.size())), user,
                 password);
}

// Whether `console` names the address the call came from. What the caller said at
// logon, or says now, is only its claim; an SPX address is binary and names none.
bool CallersOwnConsole(const CallerSession& caller, const ConsoleAddr& console) {
  if (caller.peer.empty() || console.address.empty() || SameText(console.transport, "SPX")) {
    return false;
  }
  return SameText(console.address, caller.peer);
}

}  // namespace

CommandServer::CommandServer(ConsoleTable* consoles, ServiceLink* service,
                             const std::string& service_directory)
    : consoles_(consoles),
      service_(service),
      password_file_(PasswordFilePath(service_directory)),
      list_(service_directory) {
  sessions_.FreeAll();
}

uint32_t CommandServer::LoadNotifyList() {
  uint32_t status = ReloadNotifyList();
  return status == kStatusListFileOpen ? kTconfOk : status;
}

uint32_t CommandServer::ReloadNotifyList() {
  std::vector<NotifyEntryBytes> records;
  uint32_t status = list_.Load(&records);
  if (status != kTconfOk && status != kStatusListFileOpen) return status;
  if (uint32_t s = consoles_->ReplaceNotifyList(records)) return s;
  return status;
}

size_t CommandServer::LiveSession(const CallerSession& caller) const {
  return sessions_.FindSession(caller.identity, caller.key);
}

uint32_t CommandServer::CheckAccess(const CallerSession& caller, uint32_t level) {
  if (level == kLevelNone) return kTconfOk;
  size_t index = LiveSession(caller);
  if (index == SessionTable::kNoSlot) return kStatusSessionUnknown;
  sessions_.Touch(index, platform::CurrentClock().Now());
  const SessionSlot& slot = sessions_.slot(index);
  if (slot.privilege < level) return kStatusPrivilegeTooLow;
  if (slot.privilege == kPrivilegeCehed && !cehed_enabled_) return kStatusCehedDisabled;
  return kTconfOk;
}

uint32_t CommandServer::CheckPassword(const std::string& scrambled, uint16_t seed) const {
  std::string given = scrambled;
  // A text longer than a password may be is refused before the file is read.
  if (!ScramblePassword(given, seed, ScrambleDirection::kUnscramble)) return kStatusWrongPassword;
  return CheckStoredPassword(password_file_, given);
}

uint32_t CommandServer::Logon(const CallerSession& caller, const std::optional<LoginText>& login,
                              uint16_t seed, const WireConsole& console, uint32_t* key) {
  if (!login) return kStatusUnknownUser;
  std::string user, password;
  SplitLogin(*login, &user, &password);
  uint32_t privilege = kPrivilegeNone;
  if (user == kUserSuperuser) {
    if (uint32_t status = CheckPassword(password, seed)) return status;
    privilege = kPrivilegeSuperuser;
  } else if (user == kUserCehed) {
    // With cehed access disabled only the password logs on.
    if (!cehed_enabled_) return kStatusCehedDisabled;
    privilege = kPrivilegeCehed;
  } else {
    return kStatusUnknownUser;
  }

  // Every logon gets a slot of its own. The address is only what the caller says,
  // so a logon from the address of a session is no proof of being its console: it
  // never ends that session or takes its slot.
  const auto now = platform::CurrentClock().Now();
  const size_t index = sessions_.Reserve(privilege == kPrivilegeSuperuser, now);
  if (index == SessionTable::kNoSlot) return kStatusNoFreeSession;

  SessionSlot& slot = sessions_.slot(index);
  slot.key = sessions_.NewKey();
  slot.identity = caller.identity;
  slot.state = kSlotLoggedOn;
  slot.privilege = privilege;
  slot.address.fill(0);
  if (SameText(console.text.transport, "SPX")) {
    std::memcpy(slot.address.data(), console.raw_address.data(), kSpxAddressSize);
  } else {
    platform::StoreText(slot.address.data(), slot.address.size(), console.text.address);
  }
  sessions_.Touch(index, now);
  *key = slot.key;
  return kTconfOk;
}

uint32_t CommandServer::Logoff(const CallerSession& caller) {
  size_t index = LiveSession(caller);
  if (index == SessionTable::kNoSlot) return kStatusSessionUnknown;
  sessions_.Free(index);
  return kTconfOk;
}

uint32_t CommandServer::NotifyActive(const CallerSession& caller,
                                     const std::optional<ConsoleAddr>& console,
                                     uint32_t* last_event) {
  // Events are what a session may read: a peer that never logged on has its
  // addresses neither called with events nor kept in the table.
  if (uint32_t s = CheckAccess(caller, kLevelRead)) return s;
  if (!console) return kStatusAddressEmpty;
  // A session without the password lists only the console it calls from, and only a
  // few times (under different names): it cannot fill the table for the others.
  const size_t index = LiveSession(caller);
  if (sessions_.slot(index).privilege == kPrivilegeCehed) {
    if (!CallersOwnConsole(caller, *console)) return kStatusPrivilegeTooLow;
    if (consoles_->CountAt(console->address) >= kListingsWithoutPassword &&
        !consoles_->Listed(*console, caller.name)) {
      return kStatusActiveTableFull;
    }
  }
  return consoles_->AddActive(*console, caller.name, last_event);
}

uint32_t CommandServer::NotifyRemoveActive(const CallerSession& caller,
                                           const std::optional<ConsoleAddr>& console) {
  // Any live session may stop the events of its own console, also a cehed one while
  // cehed access is off; stopping another console's events is a change.
  const size_t index = LiveSession(caller);
  if (index == SessionTable::kNoSlot) return kStatusSessionUnknown;
  sessions_.Touch(index, platform::CurrentClock().Now());
  if (!console) return kStatusAddressEmpty;
  if (!CallersOwnConsole(caller, *console)) {
    if (uint32_t s = CheckAccess(caller, kLevelWrite)) return s;
  }
  return consoles_->RemoveActive(*console, caller.name);
}

uint32_t CommandServer::NotifyAddEntry(const CallerSession& caller,
                                       const std::optional<ConsoleAddr>& console) {
  if (uint32_t s = CheckAccess(caller, kLevelWrite)) return s;
  if (!console) return kStatusAddressEmpty;
  if (uint32_t s = list_.Append(*console, caller.name)) return s;
  return ReloadNotifyList();
}

uint32_t CommandServer::NotifyRemoveEntry(const CallerSession& caller,
                                          const std::optional<ConsoleAddr>& console) {
  if (uint32_t s = CheckAccess(caller, kLevelWrite)) return s;
  if (!console) return kStatusAddressEmpty;
  if (uint32_t s = list_.Remove(*console)) return s;
  return ReloadNotifyList();
}

uint32_t CommandServer::GetNextNotifyEntry(const CallerSession& caller,
                                           std::optional<int32_t> index, int32_t* next_index,
                                           ConsoleAddr* console) {
  if (uint32_t s = CheckAccess(caller, kLevelRead)) return s;
  *next_index = -1;
  *console = ConsoleAddr{};
  if (index && *index >= 0 && static_cast<size_t>(*index) < kConsoleEntries &&
      consoles_->NotifyEntryPresent(static_cast<size_t>(*index))) {
    *console = consoles_->NotifyEntryAddress(static_cast<size_t>(*index));
    *next_index = *index + 1;
  }
  return kTconfOk;
}

uint32_t CommandServer::SetReadOnlyPrivilege(const CallerSession& caller) {
  size_t index = LiveSession(caller);
  if (index == SessionTable::kNoSlot) return kStatusSessionUnknown;
  SessionSlot& slot = sessions_.slot(index);
  if (slot.privilege != kPrivilegeSuperuser) return kStatusSessionUnknown;
  slot.privilege = kPrivilegeReadOnly;
  return kTconfOk;
}

uint32_t CommandServer::SetReadWritePrivilege(const CallerSession& caller,
                                              const std::optional<std::string>& password,
                                              uint16_t seed) {
  if (!password || CheckPassword(*password, seed) != kTconfOk) return kStatusWrongPassword;
  size_t index = LiveSession(caller);
  if (index == SessionTable::kNoSlot) return kStatusSessionUnknown;
  SessionSlot& slot = sessions_.slot(index);
  slot.privilege = kPrivilegeSuperuser;
  sessions_.Touch(index, platform::CurrentClock().Now());
  return kTconfOk;
}

uint32_t CommandServer::GuestManagement(const CallerSession& caller, uint16_t operation,
                                        uint16_t* flag) {
  if (operation == kGuestDisable || operation == kGuestEnable) {
    if (uint32_t s = CheckAccess(caller, kLevelWrite)) return s;
    cehed_enabled_ = operation == kGuestEnable;
  }
  // Any other operation changes nothing and answers the flag.
  *flag = cehed_enabled_ ? 1 : 0;
  return kTconfOk;
}

uint32_t CommandServer::ChangeLogonTimeout(const CallerSession& caller, uint32_t timeout) {
  size_t index = LiveSession(caller);
  if (index == SessionTable::kNoSlot) return kStatusSessionUnknown;
  SessionSlot& slot = sessions_.slot(index);
  slot.timeout = std::min(timeout, kLongestSessionTimeout);
  sessions_.Touch(index, platform::CurrentClock().Now());
  return kTconfOk;
}

uint32_t CommandServer::ChangePassword(const CallerSession& caller,
                                       const std::optional<std::string>& old_pw,
                                       const std::optional<std::string>& new_pw, uint16_t seed) {
  if (uint32_t s = CheckAccess(caller, kLevelWrite)) return s;
  if (!old_pw || !new_pw) return kStatusWrongPassword;
  std::string old_plain = *old_pw, plain = *new_pw;
  // A password longer than the scrambler takes is refused.
  if (!ScramblePassword(old_plain, seed, ScrambleDirection::kUnscramble) ||
      !ScramblePassword(plain, seed, ScrambleDirection::kUnscramble)) {
    return kStatusWrongPassword;
  }
  // The old password is checked and the new one written in one turn of every writer
  // of the file: of two changes from the same old password, the second is refused.
  // A file that cannot be read is answered as such (0x30014), as on this machine's
  // own consoles: the administrator learns why, not that the password is wrong.
  const uint32_t status = ChangeStoredPassword(password_file_, old_plain, plain);
  std::fill(old_plain.begin(), old_plain.end(), '\0');
  std::fill(plain.begin(), plain.end(), '\0');
  return status;
}

uint32_t CommandServer::Command(const CallerSession& caller, uint32_t level, uint8_t* packet,
                                bool* reached) {
  *reached = false;
  const uint32_t code = platform::LoadU32(packet + api::kReqCommand);
  const uint32_t needed = std::max({level, kLevelRead, RequiredLevel(code)});
  if (uint32_t s = CheckAccess(caller, needed)) return s;
  // A packet the service would not take as a request never reaches it.
  if (platform::LoadU32(packet + api::kReqLength) != api::kRequestLengthWord) {
    return api::kStatusMalformedRequest;
  }
  *reached = true;
  return service_->Submit(packet);
}

}  // namespace vmr::rpc
