// The dial-up library over the machine's dial-up backend.
#include "notify/ringup.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "notify/courier.h"
#include "notify/dialup_backend.h"
#include "platform/bytes.h"

namespace vmr::notify {
namespace {

// The two autodial parameter values read just before a dial, so that RestoreAutodial can write
// them back when the connection is hung up or the dial fails.
struct Saved {
  uint32_t login_session_disable = 0;
  uint32_t connection_query = 0;
};

// The library's whole state. Its methods assume the caller holds `mutex`: every extern "C" entry
// point below locks it before calling one of them.
class Ringup {
 public:
  // Starts on the no-dial-up backend and binds it at once; loaded_ stays false when Open fails.
  Ringup() : backend_(MakeNoDialupBackend()) { Bind(); }
  ~Ringup() { CloseLocked(); }

  std::mutex mutex;

  // Closes the old backend only if it was open. It drops any dialled handle and saved autodial
  // values without hanging up or restoring them. A null backend falls back to the no-dial-up one.
  void Install(std::shared_ptr<DialupBackend> backend) {
    CloseLocked();
    handle_.reset();
    saved_.reset();
    backend_ = backend ? std::move(backend) : MakeNoDialupBackend();
    Bind();
  }

  // Reports 0 when the backend is not installed, without trying to bind. Otherwise it binds again
  // if needed, so a backend whose Open failed earlier, or one closed by dialClose, gets another
  // chance.
  uint32_t Installed() {
    if (!backend_->Installed()) return 0;
    if (!loaded_) Bind();
    return loaded_ ? 1 : 0;
  }

  uint32_t Connect(const std::string& entry, const std::string& user, const std::string& password) {
    if (!loaded_) return kDialNotLoaded;
    if (handle_) return kDialStillConnected;
    // An entry that another program has connected is used as it is, and left up.
    std::vector<DialConnection> connections;
    // If listing fails, or there are more than kDialMaxConnections connections, reuse is skipped
    // and the entry is dialled.
    if (backend_->Connections(&connections) == 0 && connections.size() <= kDialMaxConnections) {
      for (const DialConnection& c : connections) {
        uint32_t state = 0;
        if (c.entry == entry && backend_->ConnectState(c.handle, &state) == 0 &&
            state == kDialStateConnected) {
          // handle_ stays empty here, so dialDisconnect leaves this connection up and Poll reports
          // kDialPollNoConnection for it.
          return kDialOk;
        }
      }
    }
    // Autodial is switched off before dialling; if that fails, nothing is dialled and the autodial
    // status is returned.
    uint32_t status = SwitchOffAutodial();
    if (status != kDialOk) return status;
    uint64_t handle = 0;
    uint32_t error = backend_->Dial(entry, user, password, &handle);
    if (error == 0) {
      handle_ = handle;
      return kDialOk;
    }
    // A failed dial that still yields a handle is hung up through DisconnectLocked, which also
    // restores autodial. Without a handle, only the restore is needed. The cleanup's own status is
    // dropped: a backend error of 5 returns kDialServiceError + 5.
    if (handle != 0) {
      handle_ = handle;
      DisconnectLocked();
    } else {
      RestoreAutodial();
    }
    return kDialServiceError + error;
  }

  // Without a dialled handle it returns kDialOk, even when unbound. If the hang-up fails, autodial
  // is still restored but the handle is kept, so a later call can try again. After a successful
  // hang-up the restore status is returned, which may be kDialAutodialNotRestored.
  uint32_t DisconnectLocked() {
    if (!handle_) return kDialOk;
    if (!loaded_) return kDialNotLoaded;
    uint32_t error = backend_->HangUp(*handle_);
    if (error != 0) {
      RestoreAutodial();
      return kDialServiceError + error;
    }
    handle_.reset();
    return RestoreAutodial();
  }

  uint32_t Poll(uint32_t* state) {
    if (!loaded_) return kDialNotLoaded;
    if (!handle_) {
      *state = kDialPollNoConnection;
      return kDialOk;
    }
    uint32_t raw = 0;
    uint32_t error = backend_->ConnectState(*handle_, &raw);
    if (error != 0) return kDialServiceError + error;
    // Backend states 0..18 pass through unchanged. The paused states are shifted, for example 4098
    // becomes 21 + 2 = 23. Connected and disconnected both become kDialPollDone, and anything else
    // becomes kDialPollUnknown.
    if (raw <= 18) {
      *state = raw;
    } else if (raw >= 4096 && raw <= 4099) {
      *state = kDialPollPausedBase + (raw - 4096);
    } else if (raw == kDialStateConnected || raw == kDialStateDisconnected) {
      *state = kDialPollDone;
    } else {
      *state = kDialPollUnknown;
    }
    return kDialOk;
  }

  // On any error, `list` is left untouched. An empty phonebook gives count 0 and entries nullptr;
  // more than kDialMaxEntries names is reported as the service's buffer-too-small error.
  uint32_t GetEntries(DialEntryList* list) {
    if (!loaded_) return kDialNotLoaded;
    if (list == nullptr) return kDialMissingArgument;
    std::vector<std::string> names;
    uint32_t error = backend_->Entries(&names);
    if (error != 0) return kDialServiceError + error;
    if (names.size() > kDialMaxEntries) return kDialServiceError + kDialErrorBufferTooSmall;
    char* array = nullptr;
    if (!names.empty()) {
      // One fixed slot of kDialEntrySize bytes per name, for example 3 names take 771 bytes; the
      // caller releases the array with free().
      array = static_cast<char*>(std::malloc(names.size() * kDialEntrySize));
      if (array == nullptr) return kDialMissingArgument;
      for (size_t i = 0; i < names.size(); ++i) {
        platform::StoreText(reinterpret_cast<uint8_t*>(array + i * kDialEntrySize), kDialEntrySize,
                            names[i]);
      }
    }
    list->count = static_cast<uint32_t>(names.size());
    list->entries = array;
    list->entry_size = kDialEntrySize;
    return kDialOk;
  }

  uint32_t Edit(const std::string& entry) {
    if (!loaded_) return kDialNotLoaded;
    uint32_t error = backend_->EditEntry(entry);
    return error == 0 ? kDialOk : kDialServiceError + error;
  }

  uint32_t Create() {
    if (!loaded_) return kDialNotLoaded;
    uint32_t error = backend_->CreateEntry();
    return error == 0 ? kDialOk : kDialServiceError + error;
  }

  // Counts any connection, whether dialled here or not. A listing failure, or more than
  // kDialMaxConnections connections, counts as none.
  bool AnyConnectionUp() {
    if (!loaded_) return false;
    std::vector<DialConnection> connections;
    if (backend_->Connections(&connections) != 0) return false;
    return !connections.empty() && connections.size() <= kDialMaxConnections;
  }

  // Only an opened backend is closed. handle_ and saved_ survive, and every later call except
  // Installed and Install returns kDialNotLoaded until the backend is bound again.
  void CloseLocked() {
    if (loaded_) backend_->Close();
    loaded_ = false;
  }

 private:
  void Bind() { loaded_ = backend_->Open(); }

  // Both values are read before either is written, so a failed read changes nothing. saved_ is set
  // before the writes so that RestoreAutodial can undo a write that succeeded when the second one
  // fails.
  uint32_t SwitchOffAutodial() {
    Saved saved;
    if (backend_->GetAutodialParam(kAutodialLoginSessionDisable, &saved.login_session_disable) != 0 ||
        backend_->GetAutodialParam(kAutodialDisableConnectionQuery, &saved.connection_query) != 0) {
      return kDialAutodialNotSet;
    }
    saved_ = saved;
    if (backend_->SetAutodialParam(kAutodialLoginSessionDisable, 1) != 0 ||
        backend_->SetAutodialParam(kAutodialDisableConnectionQuery, 1) != 0) {
      RestoreAutodial();  // put back whatever was already changed
      return kDialAutodialNotSet;
    }
    return kDialOk;
  }

  // saved_ is cleared before writing, so the values are written back at most once even if a write
  // fails. Both writes are tried regardless of the first one's result.
  uint32_t RestoreAutodial() {
    if (!saved_) return kDialOk;
    Saved saved = *saved_;
    saved_.reset();
    bool ok = backend_->SetAutodialParam(kAutodialLoginSessionDisable, saved.login_session_disable) == 0;
    ok = backend_->SetAutodialParam(kAutodialDisableConnectionQuery, saved.connection_query) == 0 && ok;
    return ok ? kDialOk : kDialAutodialNotRestored;
  }

  std::shared_ptr<DialupBackend> backend_;
  bool loaded_ = false;
  std::optional<uint64_t> handle_;  // the one connection this library dialled
  // Set only between a successful read in SwitchOffAutodial and the next RestoreAutodial.
  std::optional<Saved> saved_;
};

// Never destroyed: the manager's unload hook closes the library through it at a
// process's exit, after the function-local statics made since have been destroyed.
Ringup& State() {
  static Ringup* const state = new Ringup;
  return *state;
}

}  // namespace

// Swaps the backend under the library's lock, so no entry point sees a half-installed backend.
void InstallDialupBackend(std::shared_ptr<DialupBackend> backend) {
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  r.Install(std::move(backend));
}

}  // namespace vmr::notify

using namespace vmr::notify;

extern "C" uint32_t dialIsRASInstalled(void) {
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  return r.Installed();
}

// Null arguments are refused before the lock is taken and before anything is dialled.
extern "C" uint32_t dialConnect(const char* entry, const char* user, const char* password) {
  if (entry == nullptr || user == nullptr || password == nullptr) return kDialMissingArgument;
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  return r.Connect(entry, user, password);
}

extern "C" uint32_t dialDisconnect(void) {
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  return r.DisconnectLocked();
}

extern "C" uint32_t dialPollConnectionStatus(uint32_t* state) {
  if (state == nullptr) return kDialMissingArgument;
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  return r.Poll(state);
}

extern "C" uint32_t dialGetRASEntries(DialEntryList* list) {
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  return r.GetEntries(list);
}

extern "C" uint32_t dialEditRASEntry(const char* entry) {
  if (entry == nullptr) return kDialMissingArgument;
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  return r.Edit(entry);
}

extern "C" uint32_t dialCreateRASEntry(void) {
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  return r.Create();
}

// The lock covers only the connection check. The probe of up to kDialProbeTimeoutSeconds runs
// unlocked, so it does not hold up other calls. The server name is also used as the HELO domain.
extern "C" int dialIsThereADialupTcpIpConnectionOnNow(const char* server) {
  if (server == nullptr || server[0] == '\0') return 0;
  {
    Ringup& r = State();
    std::lock_guard lock(r.mutex);
    if (!r.AnyConnectionUp()) return 0;
  }
  // A trial session only: greeting, HELO and QUIT, no mail.
  uint32_t status = ProbeCourierServer(server, server, kDialProbeTimeoutSeconds);
  // Only connection or socket failures count as unreachable; a server that answers with an error
  // reply still yields 1.
  return status != kCourierConnectFailed && status != kCourierNoSocket ? 1 : 0;
}

extern "C" uint32_t dialClose(void) {
  Ringup& r = State();
  std::lock_guard lock(r.mutex);
  r.CloseLocked();
  return kDialOk;
}
