// The calling side of TCONF: one method per procedure over one RPC client. Each
// answers the runtime's status of the call (RPC_SUCCESS when the server answered)
// and the command server's status; out-arguments are written only when both are 0,
// except GetNextNotifyEntry's, which the server also answers at the end of the list,
// and Command's buffer, which holds the reply whenever the request reached the service.
// One call at a time per object.
#pragma once

#include <rpc/rpc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "rpc/wire/console_address.h"
#include "rpc/wire/tconf_session.h"

namespace vmr::rpc {

class TconfClient {
 public:
  struct Reply {
    clnt_stat rpc = RPC_SUCCESS;
    uint32_t status = 0;
    bool ok() const { return rpc == RPC_SUCCESS && status == 0; }
  };

  // Takes ownership of `client`.
  explicit TconfClient(CLIENT* client);
  ~TconfClient();
  TconfClient(const TconfClient&) = delete;
  TconfClient& operator=(const TconfClient&) = delete;

  // A client to the command server on `host` (its portmapper gives the port);
  // nullptr when none can be made.
  static std::unique_ptr<TconfClient> Open(const std::string& host, std::chrono::seconds timeout,
                                           std::string* error = nullptr);
  // A client to a server on this machine's loopback port.
  static std::unique_ptr<TconfClient> OpenLoopback(uint16_t port, std::chrono::seconds timeout);

  void SetTimeout(std::chrono::seconds timeout);
  CLIENT* handle() { return client_; }
  // The socket of the client's connection to the server (-1 when it has none).
  int Connection() const;

  Reply Null();
  // `login` may be null (sent as absent); the console's address is sent as it stands.
  Reply Logon(const CallerSession& caller, const LoginText* login, uint16_t seed,
              const ConsoleAddressBytes& console, uint32_t* key);
  Reply Logoff(const CallerSession& caller);
  Reply NotifyActive(const CallerSession& caller, const ConsoleAddressBytes* console,
                     uint32_t* last_event);
  Reply NotifyRemoveActive(const CallerSession& caller, const ConsoleAddressBytes* console);
  Reply NotifyAddEntry(const CallerSession& caller, const ConsoleAddressBytes* console);
  Reply NotifyRemoveEntry(const CallerSession& caller, const ConsoleAddressBytes* console);
  Reply GetNextNotifyEntry(const CallerSession& caller, const int32_t* index, int32_t* next_index,
                           ConsoleAddressBytes* console);
  Reply SetReadOnlyPrivilege(const CallerSession& caller);
  Reply SetReadWritePrivilege(const CallerSession& caller, const std::string* password,
                              uint16_t seed);
  Reply GuestManagement(const CallerSession& caller, uint16_t operation, uint16_t* flag);
  Reply ChangeLogonTimeout(const CallerSession& caller, uint32_t timeout);
  Reply ChangePassword(const CallerSession& caller, const std::string* old_password,
                       const std::string* new_password, uint16_t seed);
  // `buffer` holds kCommandBufferSize bytes: the request in, the reply out.
  Reply Command(const CallerSession& caller, uint32_t level, uint8_t* buffer);

 private:
  CLIENT* client_;
  timeval timeout_{};
};

}  // namespace vmr::rpc
