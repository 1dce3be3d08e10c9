// The command relay's hidden window: it registers the client and management
// messages, opens the API library's RelayCommandBlock on the first request (again on
// each request until it exists), hands the block to the CommandRelay and answers the
// message with the status (0x2001A while there is no block). The close message
// destroys the window and ends the relay's loop. Created, served and destroyed on
// the relay's one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/station/command_relay.h"
#include "rpc/station/relay_loop.h"

namespace vmr::rpc {

class CommandRelayWindow {
 public:
  // nullptr when the window or a message id cannot be had. `loop` is told to quit
  // when the window closes; both must outlive the window.
  static std::unique_ptr<CommandRelayWindow> Create(CommandRelay* relay, RelayLoop* loop);

  platform::WindowEndpoint& endpoint() { return *endpoint_; }
  uint32_t client_message() const { return client_message_; }
  uint32_t management_message() const { return management_message_; }

 private:
  CommandRelayWindow(CommandRelay* relay, RelayLoop* loop, uint32_t client, uint32_t management);
  int64_t OnMessage(const platform::WindowMessage& message);
  uint8_t* Block();

  CommandRelay* relay_;
  RelayLoop* loop_;
  uint32_t client_message_;
  uint32_t management_message_;
  std::unique_ptr<platform::SharedBlock> block_;
  std::unique_ptr<platform::WindowEndpoint> endpoint_;
};

}  // namespace vmr::rpc
