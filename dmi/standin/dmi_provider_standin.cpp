/*
 * Answers DmiInvoke for tests from one process-wide State behind its mutex. Each call is counted
 * by command and, while busy is above zero, answered busy. Otherwise Answer writes the status into
 * the block, and commands outside the direct range are confirmed through the block's confirm
 * function before DmiInvoke returns. Register keeps the caller's indication function.
 * SendIndication later calls it with a block whose confirm is IndicationDone, so IndicationsDone
 * shows which indications were confirmed.
 */
#include "dmi/standin/dmi_provider_standin.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "dmi/dmi_command_block.h"
#include "platform/bytes.h"

namespace vmr::dmi::standin {
namespace {

struct Component {
  std::string name;
  uint32_t attribute6;
};

struct State {
  std::mutex mu;
  std::vector<Component> components;  // component id = index + 1
  std::map<uint32_t, int> calls;
  // The number of coming calls to answer with kInvokeBusy; each such call takes one off.
  int busy = 0;
  DmiConfirmFn indication = nullptr;
  std::vector<uint32_t> indications_done;
};

State& S() {
  // Allocated once and never destroyed, so calls made during process exit still find it.
  static State* state = new State;
  return *state;
}

constexpr uint32_t kHandle = 0x5151;
constexpr uint32_t kNoSuchThing = 0x1000;
// Where the attribute's value goes in the data; the offset itself is stored in the value-offset
// word.
constexpr uint32_t kValueAt = 16;

uint32_t Answer(uint8_t* block, uint8_t* data, uint32_t data_size) {
  using platform::LoadU32;
  using platform::StoreU32;
  const uint32_t command = LoadU32(block + kCommand);
  std::lock_guard<std::mutex> lock(S().mu);
  switch (command) {
    case kCmdRegister: {
      uint64_t indication = 0;
      std::memcpy(&indication, block + kIndication, sizeof indication);
      S().indication = reinterpret_cast<DmiConfirmFn>(static_cast<uintptr_t>(indication));
      StoreU32(data + 4 * kRegisterHandleWord, kHandle);
      return 0;
    }
    case kCmdUnregister:
      return 0;
    case kCmdListComponents: {
      const uint32_t cursor = LoadU32(block + kCursor);
      const uint32_t name_length = std::min<uint32_t>(LoadU32(block + kNameLength), kMaxName);
      const std::string want(reinterpret_cast<const char*>(block + kName), name_length);
      // The search starts after the cursor, and an empty name matches any component. With two
      // components named A and B, cursor 0 and name B, id 1 is skipped and data gets 2, then B's
      // length, then its bytes.
      for (uint32_t id = cursor + 1; id <= S().components.size(); ++id) {
        const Component& c = S().components[id - 1];
        if (!want.empty() && c.name != want) continue;
        // A name that would not fit after its 8-byte head is answered as not found rather than
        // cut.
        if (8 + c.name.size() > data_size) return kNoSuchThing;
        StoreU32(data, id);
        StoreU32(data + 4, static_cast<uint32_t>(c.name.size()));
        std::memcpy(data + 8, c.name.data(), c.name.size());
        return 0;
      }
      return kNoSuchThing;
    }
    case kCmdGetAttribute: {
      const uint32_t id = LoadU32(block + kComponent);
      // Only attribute 6 of group 1 of an existing id is known.
      if (id == 0 || id > S().components.size() || LoadU32(block + kGroup) != 1 ||
          LoadU32(block + kAttribute) != 6) {
        return kNoSuchThing;
      }
      StoreU32(data + 4 * kValueOffsetWord, kValueAt);
      StoreU32(data + kValueAt, S().components[id - 1].attribute6);
      return 0;
    }
    default:
      return kNoSuchThing;
  }
}

// The confirm function of SendIndication's blocks: it reads the first word of the block's data and
// records it.
void IndicationDone(uint8_t* block) {
  uint64_t pointer = 0;
  std::memcpy(&pointer, block + kDataPointer, sizeof pointer);
  const uint32_t value = platform::LoadU32(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(pointer)));
  std::lock_guard<std::mutex> lock(S().mu);
  S().indications_done.push_back(value);
}

}  // namespace

bool SendIndication(uint32_t value) {
  DmiConfirmFn indication;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    indication = S().indication;
  }
  if (indication == nullptr) return false;
  std::vector<uint8_t> block(kHeaderSize + kMinDataSize, 0);
  platform::StoreU32(block.data() + kMagic, kBlockMagic);
  platform::StoreU32(block.data() + kDataSize, kMinDataSize);
  // The data pointer points into the same vector, just after the header.
  const uint64_t data = reinterpret_cast<uintptr_t>(block.data() + kHeaderSize);
  std::memcpy(block.data() + kDataPointer, &data, sizeof data);
  const uint64_t own = reinterpret_cast<uintptr_t>(&IndicationDone);
  std::memcpy(block.data() + kConfirm, &own, sizeof own);
  platform::StoreU32(block.data() + kHeaderSize, value);
  indication(block.data());  // the layer copies the block: it may go away at once
  return true;
}

std::vector<uint32_t> IndicationsDone() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().indications_done;
}

void AddComponent(const std::string& name, uint32_t group1_attribute6) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().components.push_back({name, group1_attribute6});
}

int Calls(uint32_t command) {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().calls[command];
}

void SetBusy(int count) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().busy = count;
}

void ResetProvider() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().components.clear();
  S().calls.clear();
  S().busy = 0;
  S().indication = nullptr;
  S().indications_done.clear();
}

}  // namespace vmr::dmi::standin

extern "C" uint32_t DmiInvoke(uint8_t* block) {
  using namespace vmr::dmi;
  using vmr::platform::LoadU32;
  if (block == nullptr || LoadU32(block + kMagic) != kBlockMagic) return 1;
  {
    auto& s = standin::S();
    std::lock_guard<std::mutex> lock(s.mu);
    // Counted before the busy check, so busy answers are counted too.
    ++s.calls[LoadU32(block + kCommand)];
    if (s.busy > 0) {
      --s.busy;
      return kInvokeBusy;
    }
  }
  uint64_t pointer = 0;
  std::memcpy(&pointer, block + kDataPointer, sizeof pointer);
  uint8_t* data = reinterpret_cast<uint8_t*>(pointer);
  const uint32_t data_size = LoadU32(block + kDataSize);
  if (data == nullptr || data_size < kMinDataSize) return 1;
  // The status is in the block before the confirm function sees it.
  vmr::platform::StoreU32(block + kStatus, standin::Answer(block, data, data_size));
  const uint32_t command = LoadU32(block + kCommand);
  if (command < kCmdDirectFirst || command > kCmdDirectLast) {
    uint64_t confirm = 0;
    std::memcpy(&confirm, block + kConfirm, sizeof confirm);
    if (confirm != 0) reinterpret_cast<DmiConfirmFn>(confirm)(block);
  }
  return kInvokeAccepted;
}
