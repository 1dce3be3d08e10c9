// The DMI proxy's worker: waits for the server's SCSI component, registers with the
// message system as the proxy for the product and answers every request for its
// command attribute with the launcher's command line. Requests arrive on the
// message system's threads and wait in a ring of 8 slots (at most 7 at a time) for
// the worker.
//
// What a caller may rely on: Start() (it loads the DMI provider) and Stop() from the
// thread that owns the worker. Stop sets the stop flag, takes the receive function away from the message
// system, wakes the worker and joins it; only then are the semaphore and the ring
// released, and no receive call runs after Stop returns.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <condition_variable>
#include <vector>

#include "platform/library.h"

namespace vmr::dmi {

inline constexpr size_t kRingSlots = 8;
inline constexpr size_t kSlotSize = 4096;
inline constexpr uint32_t kMaxReceived = 896;  // messages this long or longer are dropped
inline constexpr const char* kEndpointName = "DMIPROXY";
inline constexpr const char* kReceiverName = "SCSIBBDRDMI0";
inline constexpr int kRegistrationTries = 10;
inline constexpr std::chrono::seconds kRegistrationPause{1};

class ProxyWorker {
 public:
  ProxyWorker() = default;
  ~ProxyWorker();  // Stop()
  ProxyWorker(const ProxyWorker&) = delete;
  ProxyWorker& operator=(const ProxyWorker&) = delete;

  void Start();
  void Stop();

  // The message system's receive function lands here. Always 0.
  int Receive(uint32_t context, uint32_t sender, const uint8_t* buffer, uint32_t length,
              uint32_t offset);

  uint64_t dropped_full() const { return dropped_full_.load(); }
  uint64_t dropped_bad() const { return dropped_bad_.load(); }
  bool serving() const { return serving_.load(); }
  // The worker has ended (gave up, failed, or stopped).
  bool ended() const { return ended_.load(); }

 private:
  struct Slot {
    uint32_t context = 0;
    uint32_t sender = 0;
    uint32_t length = 0;
    uint32_t offset = 0;
    std::array<uint8_t, kSlotSize> buffer{};
  };

  void Run();
  void Serve();
  void AnswerSlot(Slot& slot);

  std::atomic<bool> stop_{false};
  std::atomic<bool> serving_{false};
  std::atomic<bool> ended_{false};
  std::atomic<uint64_t> dropped_full_{0};
  std::atomic<uint64_t> dropped_bad_{0};
  std::thread thread_;
  std::unique_ptr<platform::Library> provider_;  // loaded by Start, released by Stop
  std::mutex setup_mu_;  // the endpoint, set by the worker
  void* endpoint_ = nullptr;
  // Receive wakes the worker through a signal of this process alone: a named object of
  // the machine could be renamed over by a second proxy, or woken and drained by any
  // member, leaving messages unanswered.
  std::mutex wake_mu_;
  std::condition_variable wake_;
  bool woken_ = false;  // guarded by wake_mu_
  bool receiving_ = false;
  std::vector<Slot> ring_ = std::vector<Slot>(kRingSlots);
  std::atomic<size_t> write_{0};
  std::atomic<size_t> read_{0};
  std::mutex writer_mu_;
  std::mutex reader_mu_;
  std::string computer_;
  std::string ipx_;
};

}  // namespace vmr::dmi
