// The API library's way to the command relay of this station: the shared
// RelayCommandBlock that the library creates, the relay's two registered messages and
// its window, found by class and title. A caller fills a private image of the block;
// Send copies it into the shared block, sends the message and waits until the relay
// has answered (or its window or process has gone), then copies the block back into
// the image. Used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/station/relay_command_block.h"

namespace vmr::vxmapi {

using RelayBlock = std::array<uint8_t, rpc::relay::kBlockSize>;

class RelayLink {
 public:
  enum class Message { kClient, kManagement };

  // The library's one link.
  static RelayLink& Process();

  // The relay's status; 0x2001A when the block cannot be created, 0xa0008 when no
  // relay runs or it went away before it answered.
  uint32_t Send(Message message, RelayBlock& image);

  // Unmaps the block and forgets the relay and the message numbers; the next Send
  // finds them again under the machine root of that time.
  void Close();

 private:
  RelayLink() = default;
  std::unique_ptr<platform::SharedBlock> block_;
  uint32_t client_message_ = 0;
  uint32_t management_message_ = 0;
  platform::WindowHandle relay_ = platform::kNoWindow;
};

}  // namespace vmr::vxmapi
