// A managed server: its name and transport, its session with the API library, its
// password cache, its event bookkeeping and the dispatcher through which every
// command of the console reaches it (Execute). The stored element in the system
// dictionary is the one that holds the session; copies carry the data but never the
// session. All operations run on the console's user-interface thread.
#pragma once

#include <memory>
#include <string>

#include "console/core/model/element.h"
#include "console/core/sessions/session_records.h"

namespace vmr::console {

// Server states.
inline constexpr int32_t kServerNeverConnected = 0;
inline constexpr int32_t kServerNotResponding = 1;
inline constexpr int32_t kServerConnected = 2;
inline constexpr int32_t kServerUnreadCritical = 3;
inline constexpr int32_t kServerUnreadWarning = 4;
inline constexpr int32_t kServerLocked = 5;      // refuses guests, no password given
inline constexpr int32_t kServerAddFailed = 101;  // marker on the caller's copy

// Password time: the store clock value when the password was accepted.
inline constexpr int32_t kPasswordExpired = -2;
inline constexpr int32_t kPasswordNotSet = 0;

// Unread kinds of CountEventRead.
inline constexpr int kUnreadWarning = 5;
inline constexpr int kUnreadCritical = 4;

struct SessionFlags {
  int32_t password_time = kPasswordExpired;
  int32_t event_cursor_started = 0;
  // The console has followed this server's events before its connection was lost:
  // the next cursor start goes on from what the console holds instead of skipping
  // what was raised meanwhile.
  int32_t events_resume = 0;
  int32_t password_required = 0;
  int32_t password_given = 0;
  int32_t never_connected = 0;
  int32_t config_stale = 0;
  int32_t quiet = 0;
  int32_t checking = 0;
  // Being added to the list: a failure to reach it is no lost connection (it never
  // had one); whoever adds it says that it was not added.
  int32_t adding = 0;
};

class RSystemElement : public RElement {
 public:
  RSystemElement();
  ~RSystemElement() override;

  std::unique_ptr<RElement> NewSpecies() const override {
    return std::make_unique<RSystemElement>();
  }
  persist::ClassId IsA() const override { return kClassSystem; }
  void CopyFrom(const RElement& other) override;
  void OnEvent(uint32_t code, const uint8_t* event) override;
  // The server record: key, type, state, the 635 record bytes, name, description,
  // password (never written: see store), transport, proxy flag. A restored server
  // starts connected-to-be-checked (state 2) with an expired password.
  void SaveGuts(persist::RecordFile& f) const override;
  bool RestoreGuts(persist::RecordFile& f) override;

  // ---- Data. ----
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Description() const { return description_; }
  void SetDescription(std::string d) { description_ = std::move(d); }
  uint8_t SystemByte() const { return system_byte_; }
  void SetSystemByte(uint8_t b) { system_byte_ = b; }
  const std::string& Password() const { return password_; }
  void SetPassword(std::string p) { password_ = std::move(p); }
  uint16_t Transport() const { return transport_; }
  void SetTransport(uint16_t t) { transport_ = t; }
  uint32_t LastStatus() const { return last_status_; }
  void SetLastStatus(uint32_t s) { last_status_ = s; }
  uint32_t ConfigStamp() const { return config_stamp_; }
  void SetConfigStamp(uint32_t s) { config_stamp_ = s; }
  int32_t UseCount() const { return use_count_; }
  uint32_t NewestEventTime() const { return newest_event_time_; }
  void SetNewestEventTime(uint32_t t) { newest_event_time_ = t; }
  // The console's number of the server's newest event when the event cursor was
  // started: only events numbered above it are delivered.
  uint32_t NewestEventNumber() const { return newest_event_number_; }
  void SetNewestEventNumber(uint32_t n) { newest_event_number_ = n; }
  uint32_t LogIdentity() const { return log_identity_; }
  void SetLogIdentity(uint32_t v) { log_identity_ = v; }
  // Added (modulo 2^32) to the service's event numbers of the current event log.
  uint32_t NumberOffset() const { return number_offset_; }
  void SetNumberOffset(uint32_t v) { number_offset_ = v; }
  // The console's numbers up to this belong to an earlier numbering of the server's
  // events (an earlier event log): they are never fetched again.
  uint32_t NumberFloor() const { return number_floor_; }
  void SetNumberFloor(uint32_t v) { number_floor_ = v; }
  uint32_t HighestNumber() const { return highest_number_; }
  void SetHighestNumber(uint32_t v) { highest_number_ = v; }
  uint16_t UnreadCritical() const { return unread_critical_; }
  uint16_t UnreadWarning() const { return unread_warning_; }
  uint16_t ServerMajor() const { return server_major_; }
  uint16_t ServerMinor() const { return server_minor_; }
  uint16_t ProxyFlag() const { return proxy_flag_; }
  void SetProxyFlag(uint16_t v) { proxy_flag_ = v; }
  SessionFlags& Flags() { return flags_; }
  const SessionFlags& Flags() const { return flags_; }
  bool HasSession() const { return session_ != nullptr && handle_ != nullptr; }

  // ---- Dispatcher. ----
  // Runs console command `code` with the caller's request record (see
  // command_codes.h for each code's record and its size). Answers the status, which
  // is also kept as the last status.
  uint32_t Execute(uint32_t code, void* request, size_t request_size);
  template <typename T>
  uint32_t Execute(uint32_t code, T& request) {
    return Execute(code, &request, sizeof(T));
  }
  uint32_t Execute(uint32_t code) { return Execute(code, nullptr, 0); }

  // ---- Sessions. ----
  // Code 34: reuse (use count + 1) or connect; *opened receives 1 for a new session.
  uint32_t OpenSession(uint32_t* opened = nullptr, const std::string* password = nullptr);
  // Code 35: one use less; disconnects at 0.
  uint32_t ReleaseSession();
  // Code 36: closes the session whatever its use count.
  uint32_t Disconnect();
  // Tests a typed password on the server; on failure the password expires. Without a
  // session the console logs on with it, so that a server refusing guests takes it.
  uint32_t SetReadWritePrivilege(const std::string& password);
  // Asks for the password when the server requires one and none was given; false
  // only when the administrator refused.
  bool EnsurePassword();
  // Code 37: announces the console for events; the newest event number, or -1.
  int64_t StartEvents();
  // Code 38.
  bool StopEvents();
  void ExpirePassword() { flags_.password_time = kPasswordExpired; }
  bool IsLocked() const { return State() == kServerLocked && !flags_.password_given; }

  // Builds (or rebuilds) the element tree; true on success.
  bool CheckServer();
  // CheckServer on the stored copy; notifies 12 when its state changed.
  static bool CheckConnection(const RElementKey& server_key);
  // The periodic connection check.
  void PingServer();
  // The command relay that held this server's session ended: the session is dropped
  // without a call (this machine's own session, which no relay holds, stays).
  void DropRelaySession();

  // Cehed access: asks the server whether guests are allowed and sets the state.
  void EvaluateCehedState(uint32_t code);
  void MarkConnectionLost();
  void SessionRecovery(uint32_t code, uint32_t status);
  // Shows the last status unless it is `expected` or one that is never shown.
  void ShowError(uint32_t expected);
  bool IsQuietCode(uint32_t code) const;

  // ---- Unread events. ----
  void CountUnread(uint8_t severity);
  void CountEventRead(int kind);
  void ClearUnreadAlerts();

  // ---- Element tree (the tree builder). ----
  bool BuildTree();
  bool BuildJobs();
  // Removes every child link except those to events.
  void RemoveTreeLinks();

  // The state with 3 and 4 read as 2.
  int32_t SessionState() const;

 private:
  // Opens and logs on: as SUPERUSER with `password` (or the one given for the server),
  // otherwise as CEHED. A logon the server refuses is its answer, not a lost server.
  uint32_t Connect(const std::string* password = nullptr);
  // Logs `record` on as SUPERUSER with *password, or as CEHED without one. A password
  // given for the server before (not `typed` now) that the server refuses is
  // forgotten and the logon made again as CEHED; *password is then nullptr.
  uint32_t LogOn(const VxmSessionRecord& record, uint32_t* handle, const std::string*& password,
                 bool typed);
  // After a call answered *status: true when the server had forgotten the session
  // (kStatusSessionUnknown) and a new one, logged on with the password the console
  // holds, now stands in its place under the same use count, so that the call, which
  // did nothing, may be repeated once. With `privileged` the new session is given
  // read-write privilege with that password. A logon that fails leaves the old
  // session and answers its status in *status.
  bool SessionRenewed(uint32_t* status, bool privileged);
  // Opens and logs on a new session in place of the one held (closed first when
  // `close_old`), as SessionRenewed does; false with its status in *status.
  bool RenewSession(uint32_t* status, bool privileged, bool close_old);
  // A call answered *status. When that says the command relay was not reached
  // (kStatusConnectionLost, or kStatusCommandServerNotReached for this machine) and the
  // relay had ended and runs again now, a session it held is renewed on the new one
  // and true is answered: the call may be made once more. When the relay waits for its
  // next start, *status becomes kStatusCommandRelayDown.
  bool RelayStartedAgain(uint32_t* status, bool privileged);
  // The server refused a cehed logon: it is up and takes only the password.
  void MarkRefusingGuests();
  void ForgetGivenPassword();
  void FreeSession();
  uint32_t PrivilegeCheck(uint32_t code, const void* request, bool* show);
  bool AskPassword(uint32_t* status, bool* show);
  uint32_t CallApi(uint32_t code, void* request, RequestBlock& block);
  void FillBlock(RequestBlock& block) const;
  void RecomputeConnectedState();
  void NotifyChanged();
  VxmSessionRecord SessionValue() const;
  uint32_t ReadTimeStamp(uint32_t* stamp);
  // Pings and checks run their calls with the short time-out (nested scopes count).
  void BeginShortCalls();
  void EndShortCalls();
  // Gives the relay the time-out the calls made now need, through `session`.
  void ApplyCallTimeout(const VxmSessionRecord& session);

  std::string name_;
  std::string description_;
  uint8_t system_byte_ = 0;
  std::string password_;
  uint16_t transport_ = kTransportTcp;
  std::unique_ptr<VxmSessionRecord> session_;
  std::unique_ptr<uint32_t> handle_;
  uint32_t last_status_;
  uint32_t config_stamp_ = 0;
  int32_t use_count_ = 0;
  uint32_t newest_event_time_ = 0;
  uint32_t newest_event_number_ = 0;
  uint32_t log_identity_ = 0;
  uint32_t number_offset_ = 0;
  uint32_t number_floor_ = 0;
  uint32_t highest_number_ = 0;
  uint16_t unread_critical_ = 0;
  uint16_t unread_warning_ = 0;
  uint16_t server_major_ = 0;
  uint16_t server_minor_ = 0;
  uint16_t proxy_flag_ = 1;
  SessionFlags flags_;
  int32_t short_calls_ = 0;
};

// Bounds of the loops that repeat while the store is busy or while the configuration
// changes under a build: past them the build gives up and leaves the configuration
// marked stale for the next poll.
inline constexpr int kBusyRetries = 3;
inline constexpr int kMaxBuildPasses = 4;
// Calls of one enumeration at most (a service that never ends a table).
inline constexpr uint32_t kMaxTableCalls = 1u << 20;

}  // namespace vmr::console
