// The console's global model: the thirteen element dictionaries, the login prompt
// holder, the tick scheduler, the console settings with their defaults, the
// server-list file, the busy flag that refuses nested server calls, and the API
// entry points through which every server call goes. One instance, reached through
// `theDataStore`; created by Open, destroyed by Close (which writes the server-list
// and defaults files). Everything runs on the console's user-interface thread.
#pragma once

#include <array>
#include <ctime>
#include <memory>
#include <string>

#include "console/core/model/element_dictionary.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/login_prompt.h"
#include "console/core/sessions/timer_list.h"
#include "console/core/sessions/vxm_entry_points.h"

namespace vmr::console {

class RSystemDictionary;
class REventDictionary;
class RJobDictionary;
class RSystemElement;
class VxmApiBinding;
class CommandRelayWatch;
class LostServerCheck;

struct StoreSettings {
  int16_t severity_mask = -1;
  uint32_t notification = 0;
  int32_t password_cache_minutes = 0;
  uint32_t start_hidden = 0;
};

// The five defaults, in the defaults file's order.
struct StoreDefaults {
  int16_t severity_mask = -1;
  uint32_t notification = 0;
  uint32_t start_hidden = 0;
  int32_t ping_minutes = 10;
  int32_t password_cache_minutes = 0;
};

struct StoreOptions {
  std::string folder = ".";  // where the server-list and defaults files live
  bool local_only = false;   // the local-only console (no server records in the file)
};

inline constexpr const char kServerListFile[] = "VMR.DAT";
inline constexpr const char kServerListFallback[] = "vmr.dat";
inline constexpr const char kLocalServerListFile[] = "VMRLOCAL.DAT";
inline constexpr const char kLocalServerListFallback[] = "vmrlocal.dat";
inline constexpr const char kDefaultsFile[] = "vmr.dfl";
inline constexpr int32_t kStoreClockMs = 800;

class RDataStore {
 public:
  // Creates the store when there is none and reads the server-list file: 0, or
  // kStatusBadServerList (no server read, settings at their defaults).
  static uint32_t Open(const std::string& file_name, const StoreOptions& options = {});
  // Writes the files and destroys the store.
  static void Close();

  RDataStore(const std::string& file_name, const StoreOptions& options);
  ~RDataStore();
  RDataStore(const RDataStore&) = delete;
  RDataStore& operator=(const RDataStore&) = delete;

  // ---- Dictionaries. ----
  RElementDictionary* Dictionary(int32_t type) const;
  RSystemDictionary* Systems() const;
  REventDictionary* Events() const;
  RJobDictionary* Jobs() const;
  // Puts a refined dictionary into slot `type` (the old one and its elements go).
  void InstallDictionary(int32_t type, std::unique_ptr<RElementDictionary> dictionary);

  // Runs the dictionary op on `element` and copies the result back into it (unless
  // its state is 101). Answers the dictionary's result.
  int Perform(int32_t type, uint32_t op, RElement* element);
  // A new element the caller owns, or nullptr.
  std::unique_ptr<RElement> Query(int32_t type, uint32_t op, const RElementKey& key, int copy,
                                  int32_t* cursor, int32_t other_type);
  // The stored element (not a copy) of any dictionary but the events'.
  RElement* FindElement(const RElementKey& key, int32_t type_filter) const;
  // Runs the command on the server; true when it exists and the status is 0.
  bool SubmitCommand(const RElementKey& server, uint32_t code, void* request, size_t size);
  template <typename T>
  bool SubmitCommand(const RElementKey& server, uint32_t code, T& request) {
    return SubmitCommand(server, code, &request, sizeof(T));
  }

  // ---- Server calls. ----
  void BeginServerCall();
  void EndServerCall();
  // The same notifications without touching the busy flag (a tree rebuild).
  void BeginQuietServerCall();
  void EndQuietServerCall();
  bool Busy() const { return busy_ != 0; }
  // Monotonic store clock in seconds since the store was made (never 0 or negative);
  // the password cache and the ping interval count in it, 60 units a minute.
  int32_t StoreClock() const;
  // 800 ms periods counted by the scheduler (stands still during server calls).
  uint32_t ClockWord() const { return clock_word_; }

  // ---- API. ----
  const VxmEntryPoints& Api() const { return *api_; }
  bool LocalOnly() const { return options_.local_only; }
  // Uses `api` (not owned) for every server call.
  void SetApi(const VxmEntryPoints* api);
  // Loads the API library by name and initialises it: 0, kStatusApiNotLoadable,
  // kStatusApiInitFailed (calls go on) or kStatusWrongApiVersion.
  uint32_t BindApi(const std::string& library_name = "vxmapi.dll");

  // ---- Settings. ----
  StoreSettings& Settings() { return settings_; }
  const StoreDefaults& Defaults() const { return defaults_; }
  // The defaults file is written with these when the store closes.
  void SetDefaults(const StoreDefaults& defaults) { defaults_ = defaults; }
  int32_t PingMinutes() const { return ping_minutes_; }
  // Also the server dictionary's ping interval, which takes it at once.
  void SetPingMinutes(int32_t m);
  void SetPasswordCacheMinutes(int32_t minutes);
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& name) { file_name_ = name; }
  std::string FilePath(const std::string& name) const;
  time_t FileReadTime() const { return file_read_time_; }

  RLoginPrompt& LoginPrompt() { return login_prompt_; }
  // The call time-out last given to the command relay, which has one for all the
  // console's sessions.
  uint32_t RelayCallTimeout() const { return relay_call_timeout_; }
  void SetRelayCallTimeout(uint32_t seconds) { relay_call_timeout_ = seconds; }
  RTimerList& Scheduler() { return *scheduler_; }

  // ---- Whole-list passes. ----
  void ReconnectByName(const std::string& name);
  void ClearSystemUnreadAlerts(const std::string& name);
  void ClearUnreadAlerts();
  void CountEventRead(const std::string& name, int kind);
  void SetProxyFlag(const std::string& name, uint16_t value);

  // The relays were started: the store closes their windows when it goes.
  void MarkRemoteStarted() { remote_started_ = 1; }
  bool RemoteStarted() const { return remote_started_ != 0; }
  // The watch over the command relay the console started (not owned; nullptr when none
  // is watched): a call that found no relay asks it whether the relay runs again.
  void SetCommandRelayWatch(CommandRelayWatch* watch) { command_relay_ = watch; }
  CommandRelayWatch* CommandRelay() const { return command_relay_; }
  // The command relay was started again: every server drops the session the ended
  // relay held for it (without a call: no relay knows it any more).
  void ForgetCommandRelaySessions();

  // ---- Events. ----
  // Announces the console's main window to the event relay (which then posts the
  // event message there) and starts the request queue's 100 ms poll; the poll starts
  // even when no relay runs. The relay's answer: rpc::event_slots::kRegisterHeld (it
  // receives the servers' events), kRegisterStandingBy (another console's relay on
  // this host does), or 0 (no relay answered).
  int64_t RegisterWithEventRelay(uint64_t main_window);
  // Whether the servers' events pushed to this host reach this console: not while
  // another console's event relay on this host receives them, nor without an event
  // relay. The servers list this host once for all its consoles, so a console that
  // does not receive them leaves the servers' lists alone (code 38 then removes
  // nothing): its removal would cut off the console that does.
  void SetReceivesEvents(bool receives) { receives_events_ = receives; }
  bool ReceivesEvents() const { return receives_events_; }
  // Stops the poll (before the store goes).
  void StopPoll();

  // Reads/writes the server list (used by Open and Close). A list that could not be
  // read is first kept aside as "<name>.bad"; when that fails it is never written.
  uint32_t ReadServerList();
  // The errno of a server list that could not be read or made (kStatusServerListNotOpened).
  int ListOpenError() const { return list_open_error_; }
  bool WriteServerList();

 private:
  static void ClockTick(void* object, RTimerList* scheduler);
  void KeepUnreadableList();

  StoreOptions options_;
  std::array<std::unique_ptr<RElementDictionary>, 14> slots_;
  RLoginPrompt login_prompt_;
  std::string file_name_;
  time_t file_read_time_ = 0;
  bool list_unwritable_ = false;
  int list_open_error_ = 0;
  int32_t remote_started_ = 0;
  CommandRelayWatch* command_relay_ = nullptr;
  bool receives_events_ = true;
  int32_t ping_minutes_ = 10;
  uint32_t relay_call_timeout_ = kTimeoutRelayCalls;
  StoreSettings settings_;
  StoreDefaults defaults_;
  std::unique_ptr<RTimerList> scheduler_;
  // Checks the servers the console lost again, on its own (lost_server_check.h).
  std::unique_ptr<LostServerCheck> lost_check_;
  std::unique_ptr<VxmApiBinding> binding_;
  VxmEntryPoints stubs_;
  const VxmEntryPoints* api_;
  uint32_t busy_ = 0;
  uint32_t clock_word_ = 0;
  int64_t clock_origin_ms_ = 0;
};

extern RDataStore* theDataStore;

}  // namespace vmr::console
