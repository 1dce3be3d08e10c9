// What the command server does for each TCONF procedure, apart from the wire: the
// session table and logon, privileges, the cehed-access flag, the access password,
// the active consoles and the notification list, and the pass-through of service
// requests. Every procedure answers a status (0 success, codes in
// tconf_protocol.h); out-arguments are valid only on success unless noted.
//
// A request reaches the service only through a logged-on session: the level a
// caller names is raised to 2 at least, and to 4 for every command that is not a
// plain read (the level is derived from the request's command code). Used from one
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "rpc/server/console_table.h"
#include "rpc/server/notify_list_file.h"
#include "rpc/server/service_link.h"
#include "rpc/server/session_table.h"
#include "rpc/wire/command_levels.h"
#include "rpc/wire/console_address.h"
#include "rpc/wire/tconf_session.h"

namespace vmr::rpc {

// The console address as it arrived, with its raw address bytes (an SPX console is
// known by binary bytes there).
struct WireConsole {
  ConsoleAddr text;
  std::array<uint8_t, kAddrTextSize> raw_address{};
};

// Listings of one address that sessions without the password may make.
inline constexpr size_t kListingsWithoutPassword = 8;

class CommandServer {
 public:
  // The password and list files live in `service_directory`.
  CommandServer(ConsoleTable* consoles, ServiceLink* service, const std::string& service_directory);

  // At start-up: the notification list from its file (a missing file is no error).
  uint32_t LoadNotifyList();

  uint32_t CheckAccess(const CallerSession& caller, uint32_t level);

  // A new session in a slot of its own (0x30001 when none may be taken: logons
  // without a password leave the last kSlotsKeptForPasswordLogons free). A cehed
  // logon while cehed access is disabled is refused with 0x30013.
  uint32_t Logon(const CallerSession& caller, const std::optional<LoginText>& login,
                 uint16_t seed, const WireConsole& console, uint32_t* key);
  uint32_t Logoff(const CallerSession& caller);
  // Announcing needs a live session that may read; one without the password (cehed)
  // may list only the address it calls from (0x30012 for another), under at most
  // kListingsWithoutPassword names (0x30008 past them). Withdrawing needs a live
  // session: of any privilege for the address it calls from, else one that may write.
  uint32_t NotifyActive(const CallerSession& caller, const std::optional<ConsoleAddr>& console,
                        uint32_t* last_event);
  uint32_t NotifyRemoveActive(const CallerSession& caller,
                              const std::optional<ConsoleAddr>& console);
  uint32_t NotifyAddEntry(const CallerSession& caller, const std::optional<ConsoleAddr>& console);
  uint32_t NotifyRemoveEntry(const CallerSession& caller,
                             const std::optional<ConsoleAddr>& console);
  // Status 0 also at the end, where *next_index is -1 and *console empty.
  uint32_t GetNextNotifyEntry(const CallerSession& caller, std::optional<int32_t> index,
                              int32_t* next_index, ConsoleAddr* console);
  uint32_t SetReadOnlyPrivilege(const CallerSession& caller);
  uint32_t SetReadWritePrivilege(const CallerSession& caller,
                                 const std::optional<std::string>& password, uint16_t seed);
  // *flag is answered whenever the status is 0.
  uint32_t GuestManagement(const CallerSession& caller, uint16_t operation, uint16_t* flag);
  // Seconds the session may stay unused; at most kLongestSessionTimeout.
  uint32_t ChangeLogonTimeout(const CallerSession& caller, uint32_t timeout);
  uint32_t ChangePassword(const CallerSession& caller, const std::optional<std::string>& old_pw,
                          const std::optional<std::string>& new_pw, uint16_t seed);
  // `packet` holds kRequestSize bytes; the reply replaces it when *reached is set. A
  // packet whose length word is not the request's is refused with
  // api::kStatusMalformedRequest and never reaches the service.
  uint32_t Command(const CallerSession& caller, uint32_t level, uint8_t* packet, bool* reached);

  const SessionTable& sessions() const { return sessions_; }
  bool cehed_enabled() const { return cehed_enabled_; }
  const std::filesystem::path& password_file() const { return password_file_; }

 private:
  // 0 when the scrambled text matches the stored password; 0x30014 without a
  // readable file, else 0x30003.
  uint32_t CheckPassword(const std::string& scrambled, uint16_t seed) const;
  // The caller's session, also one that has run out while no logon needed its slot;
  // SessionTable::kNoSlot when the slot is gone.
  size_t LiveSession(const CallerSession& caller) const;
  uint32_t ReloadNotifyList();

  ConsoleTable* consoles_;
  ServiceLink* service_;
  std::filesystem::path password_file_;
  NotifyListFile list_;
  SessionTable sessions_;
  bool cehed_enabled_ = true;
};

}  // namespace vmr::rpc
