/*
 * Drives the provider's DmiInvoke through request blocks. NewBlock makes a zeroed header and data
 * area, a command method fills its fields, and Send completes the header and calls the provider
 * under the layer's invoke mutex, retrying while it is busy. For non-direct commands Send then
 * polls the waiting word until Confirm clears it. Register must succeed first, since it fetches
 * the provider function and the handle later requests carry. Indications arrive in OnIndication,
 * which copies the block and runs the callback and the block's own function on a new thread
 * tracked in the shared Layer.
 */
#include "dmi/dmi_client.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/bytes.h"
#include "platform/clock.h"

namespace vmr::dmi {
namespace {

using platform::LoadU32;
using platform::StoreU32;

// Shared by every client, so sequence numbers rise across the process; the pre-increment makes the
// first request carry 1, and the count wraps after 2^32.
std::atomic<uint32_t> g_sequence{0};

// Views the waiting word in place as an atomic, so Send's polling thread and the thread calling
// Confirm share it; kWaiting (348) is a multiple of 4, so the word is aligned whenever the block's
// start is.
std::atomic_ref<uint32_t> WaitingFlag(uint8_t* block) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + kWaiting));
}

// The provider calls this when a request has finished.
void Confirm(uint8_t* block) { WaitingFlag(block).store(0, std::memory_order_release); }

// The longest single sleep in PauseUnlessStopping, so a set stop flag is seen within about this
// long.
constexpr std::chrono::milliseconds kPauseSlice{100};

// The flag is set when the thread's work is done, so a later indication can join the thread
// without blocking.
struct IndicationThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// The layer's state, made on first use and freed when the layer stops: in a library
// that is unloaded, memory held by a static would be lost with it.
struct Layer {
  std::mutex invoke;  // one DmiInvoke call at a time
  std::mutex mu;      // the indication callback and threads
  IndicationCallback callback;
  std::vector<IndicationThread> threads;
};

std::mutex g_layer_mu;  // trivially destructible
// Created by TheLayer and deleted only by StopDmiLayer; a call after that makes a fresh Layer.
Layer* g_layer = nullptr;

Layer& TheLayer() {
  std::lock_guard<std::mutex> lock(g_layer_mu);
  if (g_layer == nullptr) g_layer = new Layer;
  return *g_layer;
}

// Copies the 8-byte field out with memcpy because field offsets such as 332 are not 8-aligned.
DmiConfirmFn FunctionAt(const uint8_t* block, size_t field) {
  uint64_t pointer = 0;
  std::memcpy(&pointer, block + field, sizeof pointer);
  return reinterpret_cast<DmiConfirmFn>(static_cast<uintptr_t>(pointer));
}

}  // namespace

void SetIndicationCallback(IndicationCallback callback) {
  Layer& ind = TheLayer();
  // The threads are moved out under the lock and joined after it is released, so OnIndication is
  // not held up on ind.mu while the joins wait.
  std::vector<IndicationThread> threads;
  {
    std::lock_guard<std::mutex> lock(ind.mu);
    ind.callback = std::move(callback);
    // A non-empty callback only replaces the old one; threads already started keep the callback
    // they captured.
    if (ind.callback) return;
    threads.swap(ind.threads);
  }
  for (auto& t : threads) t.thread.join();
}

// The threads must be joined before the Layer is deleted: destroying a joinable std::thread in its
// vector would call std::terminate.
void StopDmiLayer() {
  SetIndicationCallback(nullptr);
  std::lock_guard<std::mutex> lock(g_layer_mu);
  delete g_layer;
  g_layer = nullptr;
}

// The new thread works only on the copy, never on the block handed in, and the copy is complete
// before this function returns.
void OnIndication(uint8_t* block) {
  if (block == nullptr) return;
  const DmiConfirmFn own = FunctionAt(block, kConfirm);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(
      static_cast<uintptr_t>([&] {
        uint64_t p = 0;
        std::memcpy(&p, block + kDataPointer, sizeof p);
        return p;
      }()));
  // A null data pointer gives an empty data area; otherwise the size is capped, e.g. a stated
  // 100000 bytes copies 65536.
  const size_t data_size =
      data == nullptr ? 0 : std::min<size_t>(LoadU32(block + kDataSize), kMaxIndicationData);
  auto copy = std::make_shared<std::vector<uint8_t>>(kHeaderSize + data_size, 0);
  // Only the first 52 header bytes come from the block; the rest of the copy's header stays zero
  // apart from the size, data pointer and confirm fields, rewritten below so the copy points at
  // its own data area.
  std::memcpy(copy->data(), block, kIndicationHeader);
  if (data_size > 0) std::memcpy(copy->data() + kHeaderSize, data, data_size);
  StoreU32(copy->data() + kDataSize, static_cast<uint32_t>(data_size));
  const uint64_t copy_data = reinterpret_cast<uintptr_t>(copy->data() + kHeaderSize);
  std::memcpy(copy->data() + kDataPointer, &copy_data, sizeof copy_data);
  const uint64_t own_word = reinterpret_cast<uintptr_t>(own);
  std::memcpy(copy->data() + kConfirm, &own_word, sizeof own_word);

  Layer& ind = TheLayer();
  std::lock_guard<std::mutex> lock(ind.mu);
  // Threads that have finished are joined here; the others when the callback is
  // set to none.
  std::erase_if(ind.threads, [](IndicationThread& t) {
    if (!t.done->load()) return false;
    t.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // The lambda holds its own shared_ptr to the copy and its own copy of the callback, so both
    // outlive this call and a later SetIndicationCallback.
    ind.threads.push_back({std::thread([copy, callback = ind.callback, own, done] {
                             if (callback) callback(copy->data());
                             if (own != nullptr) own(copy->data());
                             done->store(true);
                           }),
                           done});
  } catch (const std::system_error&) {
    // When no thread can be created the callback is skipped, but the block's own function still
    // runs here.
    if (own != nullptr) own(copy->data());
  }
}

// Sleeps in slices of at most kPauseSlice until d has passed; e.g. 250 ms sleeps 100, 100, 50.
// True when the time ran out (at once for d zero), false as soon as stopping is seen, including on
// entry.
bool PauseUnlessStopping(std::chrono::milliseconds d, const std::atomic<bool>& stopping) {
  platform::Clock& clock = platform::CurrentClock();
  const auto end = clock.Now() + d;
  while (!stopping.load()) {
    const auto now = clock.Now();
    if (now >= end) return true;
    clock.Sleep(std::min<std::chrono::milliseconds>(
        kPauseSlice, std::chrono::duration_cast<std::chrono::milliseconds>(end - now)));
  }
  return false;
}

DmiClient::~DmiClient() {
  // Once stopping is set, no unregister request is sent.
  if (handle_ != 0 && invoke_ != nullptr && !stopping_.load()) Unregister();
}

bool DmiClient::Pause(std::chrono::milliseconds d) const { return PauseUnlessStopping(d, stopping_); }

std::vector<uint8_t> DmiClient::NewBlock(uint32_t command) const {
  // The header and the data area in one allocation, the data area 8-aligned.
  std::vector<uint8_t> block(kHeaderSize + kMinDataSize, 0);
  StoreU32(block.data() + kCommand, command);
  return block;
}

uint8_t* DmiClient::Data(std::vector<uint8_t>& block) const { return block.data() + kHeaderSize; }

// The block must be at least kHeaderSize bytes, because the data size is its size less the header.
bool DmiClient::Send(uint32_t command, std::vector<uint8_t>* block_bytes) {
  uint8_t* block = block_bytes->data();
  // Set before the provider is called, so a confirmation that arrives during invoke_ is not lost.
  WaitingFlag(block).store(1);
  StoreU32(block + kMagic, kBlockMagic);
  StoreU32(block + kCommand, command);
  StoreU32(block + kSizeWord, kBlockSizeWord);
  StoreU32(block + kHandle, command == kCmdNoHandle ? 0 : handle_);
  StoreU32(block + kSequence, command == kCmdNoSequence ? 0 : ++g_sequence);
  StoreU32(block + kZero1, 0);
  StoreU32(block + kZero2, 0);
  StoreU32(block + kDataSize, static_cast<uint32_t>(block_bytes->size() - kHeaderSize));
  const uint64_t data = reinterpret_cast<uintptr_t>(block + kHeaderSize);
  std::memcpy(block + kDataPointer, &data, sizeof data);
  StoreU32(block + kOne, 1);
  StoreU32(block + kZero3, 0);
  const uint64_t confirm = reinterpret_cast<uintptr_t>(&Confirm);
  std::memcpy(block + kConfirm, &confirm, sizeof confirm);
  // Only a register request hands the provider the indication function.
  const uint64_t indication = command == kCmdRegister ? reinterpret_cast<uintptr_t>(&OnIndication) : 0;
  std::memcpy(block + kIndication, &indication, sizeof indication);
  StoreU32(block + kStatus, 0);

  // Up to kMaxInvokeCalls calls, kBusyPause apart, while the provider answers busy. A stop during
  // a pause returns false, and the guard releases the invoke lock.
  uint32_t answer = kInvokeBusy;
  {
    std::lock_guard<std::mutex> lock(TheLayer().invoke);
    for (int call = 0; call < kMaxInvokeCalls; ++call) {
      if (call > 0 && !Pause(kBusyPause)) return false;
      answer = invoke_(block);
      if (answer != kInvokeBusy) break;
    }
  }
  // Any other answer fails, including busy after the last call.
  if (answer != kInvokeAccepted) return false;
  // Direct commands (0x400 to 0x403) are done when the call returns. Every other command waits,
  // polling every kConfirmPoll, until Confirm clears the waiting word or stopping is set.
  if (command < kCmdDirectFirst || command > kCmdDirectLast) {
    while (WaitingFlag(block).load(std::memory_order_acquire) != 0 && !stopping_.load()) {
      platform::CurrentClock().Sleep(kConfirmPoll);
    }
    // When stopping ended the wait, the status becomes kStatusNoConfirm (522), at least
    // kFirstFailure, so the request fails.
    if (WaitingFlag(block).load(std::memory_order_acquire) != 0) StoreU32(block + kStatus, kStatusNoConfirm);
  }
  return LoadU32(block + kStatus) < kFirstFailure;
}

bool DmiClient::Register() {
  // Each call starts from nothing, so a failed Register leaves a client that refuses every
  // request.
  invoke_ = nullptr;
  handle_ = 0;
  // The library is loaded into the caller's pointer only when it holds none, so it is loaded once
  // and kept.
  if (!provider_) provider_ = platform::Library::Load(kProviderLibrary);
  if (provider_) invoke_ = provider_->Function<DmiInvokeFn>("DmiInvoke");
  if (invoke_ == nullptr) return false;
  std::vector<uint8_t> block = NewBlock(kCmdRegister);
  if (!Send(kCmdRegister, &block)) {
    invoke_ = nullptr;
    return false;
  }
  // Word 2 of the data area, bytes 8 to 11.
  handle_ = LoadU32(Data(block) + 4 * kRegisterHandleWord);
  return true;
}

void DmiClient::Unregister() {
  if (invoke_ == nullptr) return;
  std::vector<uint8_t> block = NewBlock(kCmdUnregister);
  Send(kCmdUnregister, &block);
  handle_ = 0;
}

bool DmiClient::NextComponent(uint32_t* cursor, const std::string& name, std::string* found) {
  if (invoke_ == nullptr || name.size() > kMaxName) return false;
  std::vector<uint8_t> block = NewBlock(kCmdListComponents);
  StoreU32(block.data() + kCursor, *cursor);
  StoreU32(block.data() + kNameLength, static_cast<uint32_t>(name.size()));
  std::memcpy(block.data() + kName, name.data(), name.size());
  if (!Send(kCmdListComponents, &block)) return false;
  const uint8_t* data = Data(block);
  const uint32_t length = LoadU32(data + 4);
  // The name starts at byte 8, so at most 2040 bytes fit in the 2048-byte data area.
  if (length > kMinDataSize - 8) return false;  // a name past the data area
  *cursor = LoadU32(data);
  found->assign(reinterpret_cast<const char*>(data + 8), length);
  return true;
}

bool DmiClient::GetAttribute(uint32_t component, uint32_t group, uint32_t attribute,
                             uint32_t* value) {
  if (invoke_ == nullptr) return false;
  std::vector<uint8_t> block = NewBlock(kCmdGetAttribute);
  StoreU32(block.data() + kComponent, component);
  StoreU32(block.data() + kGroup, group);
  StoreU32(block.data() + kAttribute, attribute);
  if (!Send(kCmdGetAttribute, &block)) return false;
  const uint32_t at = LoadU32(Data(block) + 4 * kValueOffsetWord);
  // The value's 4 bytes must fit, so the offset is at most 2044.
  if (at > kMinDataSize - 4) return false;  // a value past the data area
  *value = LoadU32(Data(block) + at);
  return true;
}

bool WaitForScsiComponent(const std::atomic<bool>& stopping,
                          std::unique_ptr<platform::Library>* provider) {
  // The client unregisters on destruction, so every return below ends a successful registration
  // unless stopping is set.
  DmiClient client(stopping, provider);
  bool registered = false;
  for (int attempt = 0; attempt < kWaitAttempts && !registered; ++attempt) {
    if (attempt > 0 && !PauseUnlessStopping(kAttemptPause, stopping)) return false;
    registered = client.Register();
  }
  if (!registered) return false;

  uint32_t component = 0;
  bool found = false;
  for (int round = 0; round < kWaitAttempts && !found; ++round) {
    if (round > 0 && !PauseUnlessStopping(kAttemptPause, stopping)) return false;
    uint32_t cursor = 0;
    std::string name;
    // A walk starts at cursor 0 and ends on a failed request, a cursor that does not rise (so a
    // repeated answer cannot loop) or a stop.
    for (uint32_t previous = 0; client.NextComponent(&cursor, "", &name) && cursor > previous &&
                                !stopping.load();
         previous = cursor) {
      if (name == kScsiComponentName) {
        // The component's id is the cursor returned with its name.
        component = cursor;
        found = true;
        break;
      }
    }
  }
  if (!found) return false;

  for (int attempt = 0; attempt < kWaitAttempts; ++attempt) {
    if (attempt > 0 && !PauseUnlessStopping(kAttemptPause, stopping)) return false;
    uint32_t value = 0;
    // A failed read and a value other than kReadyValue both count as a failed try.
    if (client.GetAttribute(component, kReadyGroup, kReadyAttribute, &value) && value == kReadyValue)
      return true;
  }
  return false;
}

}  // namespace vmr::dmi
