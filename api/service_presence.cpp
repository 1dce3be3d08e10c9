#include "api/service_presence.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "api/api_records.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/message_pipe.h"
#include "platform/registry.h"
#include "platform/shared_block.h"

namespace vmr::api {
namespace {

constexpr const char* kStartHint = " (is arraysvc running for this root?)";

ServicePresence Missing(std::string finding) { return {false, std::move(finding)}; }

}  // namespace

std::string MachineRootText() {
  const char* env = std::getenv("VMR_ROOT");
  const std::string root = platform::MachineRoot().string();
  return "machine root " + root +
         (env != nullptr && *env != '\0' ? " (from VMR_ROOT)" : " (VMR_ROOT is not set)");
}

ServicePresence FindService() {
  // Looked at first, so that nothing below makes folders under a root that is not there.
  std::error_code ec;
  if (!std::filesystem::is_directory(platform::MachineRoot(), ec)) {
    return Missing("the machine root does not exist; set VMR_ROOT to the root the service uses");
  }
  const auto block_name = platform::Registry::QueryString(platform::kLocalMachine, kServiceKey,
                                                          kSharedMemNameValue);
  if (!block_name || block_name->empty()) {
    return Missing(std::string("its registry holds no \"") + kSharedMemNameValue + "\" under " +
                   kServiceKey + ": no array service was ever started there" + kStartHint);
  }
  const auto block = platform::SharedBlock::Open(*block_name);
  if (!block) {
    return Missing("the array service's shared block \"" + *block_name + "\" does not exist" +
                   kStartHint);
  }
  if (block->size() < kBlockMinimumSize ||
      std::memcmp(block->data() + kBlkMagic, kBlockMagic, sizeof kBlockMagic) != 0) {
    return Missing("the shared block \"" + *block_name +
                   "\" is not an array service's (too short or without its mark)" + kStartHint);
  }
  const std::string pipe = platform::LoadText(block->data() + kBlkRequestPipe, kBlkNameSize);
  if (pipe.empty() || !platform::PipeListener::IsPresent(pipe)) {
    return Missing("the array service's request pipe \"" + pipe +
                   "\" is not served: the service is not running" + kStartHint);
  }
  return {true, {}};
}

std::string DescribeServiceAbsence() {
  const ServicePresence presence = FindService();
  if (presence.present) {
    return "the array service on " + MachineRootText() + " is running but did not take this client";
  }
  return "no array service answers on " + MachineRootText() + ": " + presence.finding;
}

}  // namespace vmr::api
