// Small helpers shared by the remote-management tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "api/api_records.h"
#include "platform/bytes.h"
#include "rpc/server/service_link.h"
#include "rpc/wire/console_address.h"
#include "rpc/wire/password_scrambler.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/tconf_session.h"

namespace vmr::rpc::test {

// Stands in for the array service: records the command codes it receives and
// answers each with `answer`, writing `reply_word` into the payload.
class FakeService : public ServiceLink {
 public:
  uint32_t Submit(uint8_t* packet) override {
    codes.push_back(platform::LoadU32(packet + api::kReqCommand));
    platform::StoreU32(packet + api::kReqStatus, answer);
    platform::StoreU32(packet + api::kReqPayload, reply_word);
    return answer;
  }
  std::vector<uint32_t> codes;
  uint32_t answer = 0;
  uint32_t reply_word = 0x5eed;
};

inline ServerName Name(const std::string& text) {
  ServerName name{};
  platform::StoreText(name.data(), name.size(), text);
  return name;
}

// A caller whose calls come from `peer` (the connection's address).
inline CallerSession Caller(const std::string& server, uint32_t identity, uint32_t key = 0,
                            const std::string& peer = "") {
  return CallerSession{Name(server), identity, key, peer};
}

inline ConsoleAddr Console(const std::string& address, const std::string& host = "",
                           const std::string& transport = "TCP") {
  return ConsoleAddr{address, host, transport};
}

// "USER password" with the password scrambled as a relay would.
inline LoginText Login(const std::string& user, std::string password, uint16_t seed) {
  ScramblePassword(password, seed, ScrambleDirection::kScramble);
  std::string text = user + " " + password;
  return LoginText{1, static_cast<uint16_t>(text.size()), text};
}

inline std::string ScrambledWith(std::string password, uint16_t seed) {
  ScramblePassword(password, seed, ScrambleDirection::kScramble);
  return password;
}

// A command buffer holding a request for `code`.
inline std::array<uint8_t, kCommandBufferSize> Request(uint32_t code) {
  std::array<uint8_t, kCommandBufferSize> buffer{};
  platform::StoreU32(buffer.data() + api::kReqCommand, code);
  platform::StoreU32(buffer.data() + api::kReqLength, api::kRequestLengthWord);
  platform::StoreU32(buffer.data() + api::kReqStatus, api::kStatusRequestPending);
  return buffer;
}

}  // namespace vmr::rpc::test
