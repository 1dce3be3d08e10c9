/*
 * Runs the DMI proxy on one background thread. Start loads the provider and starts Run, which
 * waits for the SCSI component, reads the host name and IPX digits, opens the endpoint, registers
 * the receive function, sends the registration message and then serves. Receive runs on the
 * message system's threads, copies each message into the ring under writer_mu_ and wakes Serve.
 * Serve drains the ring under reader_mu_ and answers each slot in place. Stop works in order: it
 * unregisters under setup_mu_, wakes and joins the thread, stops the DMI layer and releases the
 * provider last.
 */
#include "dmi/proxy_worker.h"

#include <unistd.h>

#include <cstring>

#include "dmi/dmi_client.h"
#include "dmi/ipx_address.h"
#include "dmi/msgsys.h"
#include "dmi/proxy_messages.h"
#include "platform/event_log.h"

namespace vmr::dmi {
namespace {

constexpr const char* kLogSource = "VMRDMI";

// The message system calls a plain function; it reaches the one worker through this.
std::atomic<ProxyWorker*> g_receiver{nullptr};

// Returns 0 when no worker is set, as before Run registers and after Stop clears g_receiver; the
// message is then dropped.
int ReceiveTrampoline(uint32_t context, uint32_t sender, const uint8_t* buffer, uint32_t length,
                      uint32_t offset) {
  ProxyWorker* worker = g_receiver.load();
  return worker != nullptr ? worker->Receive(context, sender, buffer, length, offset) : 0;
}

std::string ComputerName() {
  char name[256] = {};
  // Passing one byte less than the zeroed array keeps a final NUL even when the name is cut. An
  // empty result ends Run before it registers.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

ProxyWorker::~ProxyWorker() { Stop(); }

void ProxyWorker::Start() {
  if (thread_.joinable()) return;
  provider_ = platform::Library::Load(kProviderLibrary);
  thread_ = std::thread([this] {
    Run();
    ended_.store(true);
  });
}

void ProxyWorker::Stop() {
  // Set first, so that Receive returns at once, and Run, if it has not registered yet, sees the
  // flag inside setup_mu_ and never registers.
  stop_.store(true);
  {
    std::lock_guard<std::mutex> lock(setup_mu_);
    if (receiving_) {
      MsgSysUnregister(endpoint_, kReceiverName);  // waits for a receive call in progress
      receiving_ = false;
    }
    g_receiver.store(nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(wake_mu_);  // the worker sees stop_ or sleeps already
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  StopDmiLayer();  // waits for indication threads still running our code
  std::lock_guard<std::mutex> lock(setup_mu_);
  provider_.reset();
}

int ProxyWorker::Receive(uint32_t context, uint32_t sender, const uint8_t* buffer, uint32_t length,
                         uint32_t offset) {
  if (stop_.load()) return 0;
  // The length limit keeps the copy inside the slot's 4096 bytes: a 895-byte message is copied, an
  // 896-byte one is counted as bad.
  if (buffer == nullptr || length >= kMaxReceived || offset >= length) {
    dropped_bad_.fetch_add(1);
    return 0;
  }
  std::lock_guard<std::mutex> lock(writer_mu_);
  const size_t write = write_.load(std::memory_order_relaxed);
  // One slot stays free so that a full ring differs from an empty one: with write 7 and read 0,
  // next is 0 and the message is dropped.
  const size_t next = (write + 1) % kRingSlots;
  if (next == read_.load(std::memory_order_acquire)) {
    dropped_full_.fetch_add(1);
    return 0;
  }
  Slot& slot = ring_[write];
  slot.context = context;
  slot.sender = sender;
  slot.length = length;
  slot.offset = offset;
  std::memcpy(slot.buffer.data(), buffer, length);
  // The release store makes the slot's bytes visible before Serve's acquire load sees the new
  // write index.
  write_.store(next, std::memory_order_release);
  {
    std::lock_guard<std::mutex> wake_lock(wake_mu_);
    woken_ = true;
  }
  wake_.notify_one();
  return 0;
}

void ProxyWorker::Run() {
  if (!WaitForScsiComponent(stop_, &provider_)) return;
  computer_ = ComputerName();
  if (computer_.empty()) return;
  ipx_ = MachineIpxDigits();
  {
    std::lock_guard<std::mutex> lock(setup_mu_);
    if (stop_.load()) return;
    if (MsgSysOpen(kEndpointName, &endpoint_) != 0) return;
    g_receiver.store(this);
    if (MsgSysRegister(endpoint_, &ReceiveTrampoline, kReceiverName, 0) != 0) {
      g_receiver.store(nullptr);
      return;
    }
    receiving_ = true;
  }
  const std::vector<uint8_t> registration = RegistrationMessage();
  bool registered = false;
  // A nonzero result from MsgSysSend counts as sent. PauseUnlessStopping returning false ends Run.
  for (int i = 0; i < kRegistrationTries && !registered; ++i) {
    if (i > 0 && !PauseUnlessStopping(kRegistrationPause, stop_)) return;
    uint32_t first = 0;
    std::memcpy(&first, registration.data(), 4);
    registered = MsgSysSend(endpoint_, first, static_cast<uint32_t>(registration.size()),
                            registration.data(), 0) != 0;
  }
  if (!registered) {
    platform::ReportEvent(kLogSource, platform::EventType::kError,
                          "The DMI proxy could not register with the message system.");
    return;
  }
  serving_.store(true);
  Serve();
}

void ProxyWorker::Serve() {
  while (!stop_.load()) {
    {
      std::unique_lock<std::mutex> wake_lock(wake_mu_);
      wake_.wait(wake_lock, [this] { return woken_ || stop_.load(); });
      woken_ = false;
    }
    std::lock_guard<std::mutex> lock(reader_mu_);
    while (!stop_.load() && read_.load(std::memory_order_relaxed) != write_.load(std::memory_order_acquire)) {
      const size_t read = read_.load(std::memory_order_relaxed);
      AnswerSlot(ring_[read]);
      // read_ moves on only after the answer was sent, so Receive cannot overwrite a slot that is
      // still being answered.
      read_.store((read + 1) % kRingSlots, std::memory_order_release);
    }
  }
}

void ProxyWorker::AnswerSlot(Slot& slot) {
  uint32_t answer_length = 0;
  const AnswerResult result = BuildAnswer(
      slot.buffer.data(), slot.buffer.size(), slot.offset, slot.length,
      [this](uint8_t flag) { return LauncherCommandLine(ipx_, flag, computer_); }, &answer_length);
  if (result == AnswerResult::kMalformed) {
    dropped_bad_.fetch_add(1);
    return;
  }
  if (result != AnswerResult::kAnswer) return;
  uint32_t first = 0;
  std::memcpy(&first, slot.buffer.data() + slot.offset, 4);
  // The answer lies at the message's offset in the slot, so its first word is read there and the
  // send covers offset plus answer_length bytes.
  MsgSysSend(endpoint_, first, answer_length + slot.offset, slot.buffer.data(), slot.offset);
}

}  // namespace vmr::dmi
