#include "vxmapi/relay_link.h"

#include <algorithm>
#include <string>

#include "platform/wait_result.h"

namespace vmr::vxmapi {
namespace {

constexpr uint32_t kStatusConnectionLost = 0xa0008;

}  // namespace

RelayLink& RelayLink::Process() {
  static RelayLink* const link = new RelayLink();  // outlives the library's users at exit
  return *link;
}

void RelayLink::Close() {
  block_.reset();
  relay_ = platform::kNoWindow;
  // Registered message numbers belong to the machine they were registered on; the
  // next link may be made under another root.
  client_message_ = 0;
  management_message_ = 0;
}

uint32_t RelayLink::Send(Message message, RelayBlock& image) {
  if (client_message_ == 0) client_message_ = platform::RegisterWindowMessage(rpc::relay::kClientMessageName);
  if (management_message_ == 0) {
    management_message_ = platform::RegisterWindowMessage(rpc::relay::kManagementMessageName);
  }
  if (client_message_ == 0 || management_message_ == 0) return kStatusConnectionLost;
  if (relay_ == platform::kNoWindow || !platform::IsWindow(relay_)) {
    relay_ = platform::FindWindow(std::string(rpc::relay::kWindowClass),
                                  std::string(rpc::relay::kWindowTitle));
    if (relay_ == platform::kNoWindow) return kStatusConnectionLost;
  }
  // The block is made only once a relay is there to share it: a library that never
  // reaches one leaves no block behind.
  if (!block_) {
    auto block = platform::SharedBlock::Create(rpc::relay::kBlockName, rpc::relay::kBlockSize);
    if (!block || block->size() < rpc::relay::kBlockSize) return rpc::relay::kStatusNoBlock;
    block_ = std::move(block);
  }
  std::copy(image.begin(), image.end(), block_->data());
  int64_t answer = 0;
  // The relay answers once its call has been answered or has timed out; it blocks
  // the console meanwhile, as a window procedure would. A relay that ends or
  // closes its window ends the wait.
  const int sent = platform::SendMessage(
      relay_, message == Message::kClient ? client_message_ : management_message_, 0, 0,
      platform::kInfinite, &answer);
  if (sent != platform::kWindowOk) {
    relay_ = platform::kNoWindow;
    return kStatusConnectionLost;
  }
  std::copy_n(block_->data(), image.size(), image.begin());
  return static_cast<uint32_t>(answer);
}

}  // namespace vmr::vxmapi
