// The DMI client layer of the proxy: requests to the DMI service provider
// (dmiapi32, loaded by name, function DmiInvoke) in request blocks
// (dmi_command_block.h), and the wait for the server's SCSI component.
//
// What a caller may rely on: calls to DmiInvoke are serialised across the process;
// every pause (5 s while the provider is busy, 15 s between attempts, 5 ms while a
// request awaits its confirmation) goes through the current clock and ends early
// once `stopping` is set. Not thread-safe otherwise: one client per thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dmi/dmi_command_block.h"
#include "platform/library.h"

namespace vmr::dmi {

inline constexpr const char* kProviderLibrary = "dmiapi32.dll";
inline constexpr const char* kScsiComponentName = "Corvane SCSI";
inline constexpr int kWaitAttempts = 19;
inline constexpr std::chrono::seconds kAttemptPause{15};
inline constexpr int kMaxInvokeCalls = 60;
inline constexpr std::chrono::seconds kBusyPause{5};
inline constexpr std::chrono::milliseconds kConfirmPoll{5};
inline constexpr uint32_t kReadyGroup = 1;
inline constexpr uint32_t kReadyAttribute = 6;
inline constexpr uint32_t kReadyValue = 7;

// The provider library is held by the caller (`provider`), loaded on first need and
// kept: the proxy's worker never loads or unloads a library while the proxy itself
// may be being unloaded (the loader's lock is then held by the thread that waits for
// the worker), so the proxy loads it when it starts and unloads it after the worker.
class DmiClient {
 public:
  DmiClient(const std::atomic<bool>& stopping, std::unique_ptr<platform::Library>* provider)
      : stopping_(stopping), provider_(*provider) {}
  // Unregisters when registered.
  ~DmiClient();

  bool Register();
  void Unregister();
  // The next component after *cursor (0 at first), optionally by name.
  bool NextComponent(uint32_t* cursor, const std::string& name, std::string* found);
  bool GetAttribute(uint32_t component, uint32_t group, uint32_t attribute, uint32_t* value);

 private:
  // The final status of the request; kStatusNoConfirm when it was never confirmed.
  bool Send(uint32_t command, std::vector<uint8_t>* block);
  std::vector<uint8_t> NewBlock(uint32_t command) const;
  uint8_t* Data(std::vector<uint8_t>& block) const;
  bool Pause(std::chrono::milliseconds d) const;  // false once stopping

  const std::atomic<bool>& stopping_;
  std::unique_ptr<platform::Library>& provider_;
  DmiInvokeFn invoke_ = nullptr;
  uint32_t handle_ = 0;
};

// Waits until the SCSI component is registered and ready: register, find the
// component by name, then read group 1, attribute 6 until it is 7; each step up to
// kWaitAttempts times, kAttemptPause apart. True only when the last step succeeded.
bool WaitForScsiComponent(const std::atomic<bool>& stopping,
                          std::unique_ptr<platform::Library>* provider);

// Indications: the provider calls the layer's indication function (handed over with
// Register) with a block; the layer copies the block's header (kIndicationHeader
// bytes) and its data area into a new block and runs the layer's callback, then the
// block's own function (its confirm field), with the copy on a new thread. When no
// thread can be started the block's function runs at once on the provider's thread.
// The copy lives until both have returned.
using IndicationCallback = std::function<void(uint8_t* copy)>;
// Sets the layer's callback. Setting none waits until every indication thread has
// finished, so no callback runs after it returns.
void SetIndicationCallback(IndicationCallback callback);
// Stops the layer: waits for the indication threads and frees the layer's state.
// Only when no request is under way (the worker has ended).
void StopDmiLayer();
// The indication function as the provider calls it.
void OnIndication(uint8_t* block);
// The largest data area an indication's copy takes; a larger one is cut.
inline constexpr size_t kMaxIndicationData = 64 * 1024;

// Pauses through the current clock in short slices; false once `stopping` is set.
bool PauseUnlessStopping(std::chrono::milliseconds d, const std::atomic<bool>& stopping);

}  // namespace vmr::dmi
