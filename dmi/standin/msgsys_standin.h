// The stand-in message system (libmsgsys.so) for tests: it delivers the messages a
// test hands it to the receive function registered under a receiver name, on the
// test's thread, and keeps every message sent through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vmr::dmi::standin {

struct SentMessage {
  uint32_t first_word = 0;
  std::vector<uint8_t> bytes;  // the message alone (from its offset on)
};

// Calls the receive function of `receiver` with the buffer; false when none is
// registered.
bool Deliver(const std::string& receiver, uint32_t context, uint32_t sender,
             const std::vector<uint8_t>& buffer, uint32_t offset);
bool Registered(const std::string& receiver);
std::string OpenedEndpoint();
std::vector<SentMessage> Sent();
// Waits until at least `count` messages were sent.
bool WaitForSent(size_t count, std::chrono::milliseconds budget);
// What MsgSysSend answers from now on (1 by default: sent).
void SetSendResult(int result);
void Reset();

}  // namespace vmr::dmi::standin
