// The dial-up service that the dial-up library drives. A machine has one backend:
// "none" unless something installs another (the tests install a scripted fake).
//
// Every call that reaches the service returns 0 or the service's own error number,
// which the dial-up library reports as kDialServiceError plus that number. Calls
// come from the notification manager's worker and from client threads; the dial-up
// library serialises them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notify/export.h"

namespace vmr::notify {

// States of a connection as the service reports them.
inline constexpr uint32_t kDialStateConnected = 8192;
inline constexpr uint32_t kDialStateDisconnected = 8193;

// Autodial parameters switched off around a dial.
inline constexpr uint32_t kAutodialDisableConnectionQuery = 0;
inline constexpr uint32_t kAutodialLoginSessionDisable = 1;

struct DialConnection {
  uint64_t handle = 0;
  std::string entry;  // phonebook entry it was dialled from
};

class DialupBackend {
 public:
  virtual ~DialupBackend() = default;

  // Whether dial-up networking is installed on this machine.
  virtual bool Installed() = 0;
  // Binds the service; false when it cannot be loaded.
  virtual bool Open() = 0;
  virtual void Close() = 0;

  // Dials synchronously; on success *handle names the new connection.
  virtual uint32_t Dial(const std::string& entry, const std::string& user,
                        const std::string& password, uint64_t* handle) = 0;
  virtual uint32_t HangUp(uint64_t handle) = 0;
  virtual uint32_t ConnectState(uint64_t handle, uint32_t* state) = 0;
  // The phonebook editors of the service, without an owner window.
  virtual uint32_t CreateEntry() = 0;
  virtual uint32_t EditEntry(const std::string& entry) = 0;
  virtual uint32_t Entries(std::vector<std::string>* names) = 0;
  virtual uint32_t Connections(std::vector<DialConnection>* connections) = 0;
  virtual uint32_t GetAutodialParam(uint32_t key, uint32_t* value) = 0;
  virtual uint32_t SetAutodialParam(uint32_t key, uint32_t value) = 0;
};

// The backend of a machine without dial-up networking: not installed, never opens.
std::shared_ptr<DialupBackend> MakeNoDialupBackend();

// Makes `backend` the process's dial-up service (nullptr: back to "none"). The
// previous one is closed first, as dialClose does, and the new one is opened at once,
// as when the library is loaded.
VMR_NOTIFY_EXPORT void InstallDialupBackend(std::shared_ptr<DialupBackend> backend);

}  // namespace vmr::notify
