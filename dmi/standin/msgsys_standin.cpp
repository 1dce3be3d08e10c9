/*
 * Answers the message-system calls for tests from one process-wide State. MsgSysOpen records the
 * endpoint and hands out the address of g_handle_tag, the only handle the other calls accept.
 * MsgSysRegister maps receiver names to receive functions, and MsgSysSend keeps every message and
 * wakes WaitForSent. Deliver calls a receive function while holding delivering, which
 * MsgSysUnregister takes too, so unregistering waits for a delivery in progress.
 */
#include "dmi/standin/msgsys_standin.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "dmi/msgsys.h"

namespace vmr::dmi::standin {
namespace {

struct State {
  std::mutex mu;
  std::condition_variable sent_cv;
  std::string endpoint;
  std::map<std::string, MsgSysReceiveFn> receivers;
  std::vector<SentMessage> sent;
  // The worker counts a nonzero result as sent, so the default makes every send succeed.
  int send_result = 1;
  // Held while a receive function runs, so that unregistering waits for it.
  std::mutex delivering;
};

State& S() {
  static State* state = new State;
  return *state;
}

// Only its address is used, as the handle.
int g_handle_tag;

}  // namespace

bool Deliver(const std::string& receiver, uint32_t context, uint32_t sender,
             const std::vector<uint8_t>& buffer, uint32_t offset) {
  std::lock_guard<std::mutex> delivering(S().delivering);
  MsgSysReceiveFn fn = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    // mu is released before the call, so the receive function may use the calls that take it; only
    // delivering stays held.
    auto it = S().receivers.find(receiver);
    if (it == S().receivers.end()) return false;
    fn = it->second;
  }
  fn(context, sender, buffer.data(), static_cast<uint32_t>(buffer.size()), offset);
  return true;
}

bool Registered(const std::string& receiver) {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().receivers.count(receiver) > 0;
}

std::string OpenedEndpoint() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().endpoint;
}

std::vector<SentMessage> Sent() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().sent;
}

bool WaitForSent(size_t count, std::chrono::milliseconds budget) {
  std::unique_lock<std::mutex> lock(S().mu);
  return S().sent_cv.wait_for(lock, budget, [&] { return S().sent.size() >= count; });
}

void SetSendResult(int result) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().send_result = result;
}

void Reset() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().endpoint.clear();
  S().receivers.clear();
  S().sent.clear();
  S().send_result = 1;
}

}  // namespace vmr::dmi::standin

using vmr::dmi::standin::S;

extern "C" int MsgSysOpen(const char* endpoint, void** handle) {
  if (endpoint == nullptr || handle == nullptr) return 1;
  std::lock_guard<std::mutex> lock(S().mu);
  S().endpoint = endpoint;
  *handle = &vmr::dmi::standin::g_handle_tag;
  return 0;
}

extern "C" int MsgSysRegister(void* handle, MsgSysReceiveFn receive, const char* receiver,
                              uint32_t) {
  if (handle != &vmr::dmi::standin::g_handle_tag || receive == nullptr || receiver == nullptr)
    return 1;
  std::lock_guard<std::mutex> lock(S().mu);
  S().receivers[receiver] = receive;
  return 0;
}

extern "C" int MsgSysSend(void* handle, uint32_t first_word, uint32_t length,
                          const uint8_t* buffer, uint32_t offset) {
  // The message is buffer[offset, length), so an offset past length is refused with 0, which reads
  // as not sent.
  if (handle != &vmr::dmi::standin::g_handle_tag || buffer == nullptr || offset > length) return 0;
  std::lock_guard<std::mutex> lock(S().mu);
  S().sent.push_back({first_word, std::vector<uint8_t>(buffer + offset, buffer + length)});
  S().sent_cv.notify_all();
  return S().send_result;
}

extern "C" int MsgSysUnregister(void* handle, const char* receiver) {
  if (handle != &vmr::dmi::standin::g_handle_tag || receiver == nullptr) return 1;
  // delivering is taken before mu, in the same order as Deliver, so the two cannot deadlock.
  std::lock_guard<std::mutex> delivering(S().delivering);
  std::lock_guard<std::mutex> lock(S().mu);
  return S().receivers.erase(receiver) > 0 ? 0 : 1;
}
