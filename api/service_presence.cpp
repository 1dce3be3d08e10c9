/*
 * Checks, one step at a time, whether this machine's array service can be reached, and turns the
 * first missing piece into a sentence for an administrator. FindService stops at the first failure
 * in this order: the root folder, whether the root may be used, the registry value, the shared
 * block, the block's mark, and the request pipe. DescribeServiceAbsence, AnnounceServiceWait and
 * ReportNoService wrap its finding and write it out through Say.
 */
#include "api/service_presence.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "api/api_records.h"
#include "api/client_transport.h"
#include "platform/bytes.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/message_pipe.h"
#include "platform/registry.h"
#include "platform/shared_block.h"
#include "platform/stop_request.h"

namespace vmr::api {

// Messages state the wait in whole seconds, so that figure must equal the client's connect tries
// times its pause between tries.
static_assert(kServiceWaitSeconds * std::chrono::seconds(1) ==
              ClientTransport::kConnectTries * ClientTransport::kConnectPause);

namespace {

constexpr const char* kStartHint = " (is arraysvc running for this root?)";

ServicePresence Missing(std::string finding) { return {false, std::move(finding)}; }

// Writes each message once to standard error and once to the event log.
void Say(const std::string& program, const std::string& source, platform::EventType type,
         const std::string& text) {
  if (!platform::EventLogIsStandardError()) {  // else the entry below says it there
    std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
    std::fflush(stderr);
  }
  platform::ReportEvent(source, type, text);
}

}  // namespace

std::string MachineRootText() {
  const char* env = std::getenv("VMR_ROOT");
  const std::string root = platform::MachineRoot().string();
  // An empty VMR_ROOT is reported as not set, the same as an absent one.
  return "machine root " + root +
         (env != nullptr && *env != '\0' ? " (from VMR_ROOT)" : " (VMR_ROOT is not set)");
}

ServicePresence FindService() {
  // Looked at first, so that nothing below makes folders under a root that is not there.
  std::error_code ec;
  // The error_code overload of is_directory returns false instead of throwing when the path cannot
  // be examined.
  if (!std::filesystem::is_directory(platform::MachineRoot(), ec)) {
    return Missing("the machine root does not exist; set VMR_ROOT to the root the service uses");
  }
  if (std::string why = platform::UntrustedFolderReason(platform::MachineRoot()); !why.empty()) {
    return Missing("the machine root may not be used: " + why);
  }
  int read = platform::kRegOk;
  const auto block_name = platform::Registry::QueryString(platform::kLocalMachine, kServiceKey,
                                                          kSharedMemNameValue, &read);
  // A read failure leaves the question open, so it gets its own wording instead of claiming that
  // no service runs.
  if (read == platform::kRegIoError) {
    // Held by another process, damaged or refused: that says nothing about the service.
    return Missing("its registry cannot be read now (why is said above or in the event log), "
                   "so whether an array service runs there is not known");
  }
  // A present but empty value is treated the same as a missing one.
  if (!block_name || block_name->empty()) {
    return Missing(std::string("its registry holds no \"") + kSharedMemNameValue + "\" under " +
                   kServiceKey + ": no array service runs there" + kStartHint);
  }
  const auto block = platform::SharedBlock::Open(*block_name);
  if (!block) {
    return Missing("the array service's shared block \"" + *block_name + "\" does not exist" +
                   kStartHint);
  }
  std::vector<uint8_t> head(kBlockMinimumSize);
  // The size is checked before the read so that a block cut short is called foreign rather than
  // read past its end; only then is the mark at kBlkMagic compared.
  if (block->size() < kBlockMinimumSize || !block->Read(0, head.data(), head.size()) ||
      std::memcmp(head.data() + kBlkMagic, kBlockMagic, sizeof kBlockMagic) != 0) {
    return Missing("the shared block \"" + *block_name +
                   "\" is not an array service's (too short or without its mark)" + kStartHint);
  }
  // The pipe name comes from the block's fixed name slot; an empty name counts as a pipe that is
  // not served.
  const std::string pipe = platform::LoadText(head.data() + kBlkRequestPipe, kBlkNameSize);
  if (pipe.empty() || !platform::PipeListener::IsPresent(pipe)) {
    return Missing("the array service's request pipe \"" + pipe +
                   "\" is not served: the service is not running" + kStartHint);
  }
  return {true, {}};
}

std::string DescribeServiceAbsence() {
  const ServicePresence presence = FindService();
  if (presence.present) {
    // Getting here means FindService succeeded but the caller still failed, so the service is
    // there but did not accept this client.
    return "the array service on " + MachineRootText() + " is running but did not take this client";
  }
  return "no array service answers on " + MachineRootText() + ": " + presence.finding;
}

bool AnnounceServiceWait(const std::string& program, const std::string& source, int seconds) {
  const ServicePresence presence = FindService();
  if (presence.present) return true;
  Say(program, source, platform::EventType::kWarning,
      "waiting up to " + std::to_string(seconds) + " s for the array service: no array service "
      "answers on " + MachineRootText() + ": " + presence.finding);
  return false;
}

void ReportNoService(const std::string& program, const std::string& source,
                     platform::Clock::TimePoint waiting_since) {
  // A stop request wins over the give-up message. When sigabbrev_np knows no name for the signal,
  // the word "signal" is used.
  if (const int signal = platform::StopSignalReceived()) {
    Say(program, source, platform::EventType::kInformation,
        "stopped (" + std::string(sigabbrev_np(signal) ? sigabbrev_np(signal) : "signal") +
            ") while waiting for the array service");
    return;
  }
  const auto waited = platform::CurrentClock().Now() - waiting_since;
  // The wait is rounded to the nearest second, so 19.6 s reads as 20. A wait under half a second
  // rounds to 0 and selects the "could not connect" wording.
  const long seconds = std::chrono::round<std::chrono::seconds>(waited).count();
  const std::string what = seconds > 0 ? "gave up waiting for the array service after " +
                                             std::to_string(seconds) + " s: "
                                       : std::string("could not connect to the array service: ");
  Say(program, source, platform::EventType::kError, what + DescribeServiceAbsence());
}

}  // namespace vmr::api
