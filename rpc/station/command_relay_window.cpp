/*
 * Connects window messages to the CommandRelay. Create gets the two message ids and a window whose
 * handler calls OnMessage, which chooses ClientRequest or Management by message id and opens the
 * shared block lazily through Block.
 */
#include "rpc/station/command_relay_window.h"

#include "rpc/station/relay_command_block.h"

namespace vmr::rpc {

CommandRelayWindow::CommandRelayWindow(CommandRelay* relay, RelayLoop* loop, uint32_t client,
                                       uint32_t management)
    : relay_(relay), loop_(loop), client_message_(client), management_message_(management) {}

std::unique_ptr<CommandRelayWindow> CommandRelayWindow::Create(CommandRelay* relay,
                                                               RelayLoop* loop) {
  const uint32_t client = platform::RegisterWindowMessage(relay::kClientMessageName);
  const uint32_t management = platform::RegisterWindowMessage(relay::kManagementMessageName);
  // A zero id means the message could not be registered, so no window is made.
  if (client == 0 || management == 0) return nullptr;
  std::unique_ptr<CommandRelayWindow> window(
      new CommandRelayWindow(relay, loop, client, management));
  // The handler holds this raw pointer. endpoint_ is declared last, so it is destroyed first,
  // before the members the handler uses.
  CommandRelayWindow* self = window.get();
  window->endpoint_ = platform::WindowEndpoint::Create(
      relay::kWindowClass, relay::kWindowTitle,
      [self](const platform::WindowMessage& m) { return self->OnMessage(m); });
  if (!window->endpoint_) return nullptr;
  return window;
}

uint8_t* CommandRelayWindow::Block() {
  // Each request tries the open again until a block of at least kBlockSize exists; a block that is
  // too small is dropped and tried again on the next request.
  if (!block_) {
    auto block = platform::SharedBlock::Open(relay::kBlockName);
    if (block && block->size() >= relay::kBlockSize) block_ = std::move(block);
  }
  return block_ ? block_->data() : nullptr;
}

int64_t CommandRelayWindow::OnMessage(const platform::WindowMessage& message) {
  if (message.message == platform::kWmClose) {
    endpoint_->Destroy();
    loop_->Quit();
    return 0;
  }
  // Any other message is answered with 0 and leaves the block untouched.
  if (message.message != client_message_ && message.message != management_message_) return 0;
  uint8_t* block = Block();
  if (!block) return relay::kStatusNoBlock;
  const uint32_t status = message.message == client_message_ ? relay_->ClientRequest(block)
                                                             : relay_->Management(block);
  return status;
}

}  // namespace vmr::rpc
