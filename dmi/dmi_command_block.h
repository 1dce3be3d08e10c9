// The request block of the DMI service provider (DmiInvoke): a 4112-byte header
// followed by the request's data area. The provider answers into the status field
// and the data area, and calls the block's confirm function when a request that is
// not one of the direct commands (0x400 to 0x403) has finished.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmr::dmi {

inline constexpr uint32_t kBlockMagic = 0x444D4931;  // "1IMD"
inline constexpr uint32_t kBlockSizeWord = 4096;
inline constexpr size_t kHeaderSize = 4112;
inline constexpr size_t kMinDataSize = 2048;

// Header fields (u32 unless said otherwise).
inline constexpr size_t kMagic = 0;
inline constexpr size_t kCommand = 4;
inline constexpr size_t kSizeWord = 8;
inline constexpr size_t kHandle = 12;     // the management handle (0 for command 0x402)
inline constexpr size_t kSequence = 16;
inline constexpr size_t kZero1 = 20;
inline constexpr size_t kZero2 = 24;
inline constexpr size_t kDataSize = 28;
inline constexpr size_t kDataPointer = 32;  // u64: the data area
inline constexpr size_t kOne = 40;
inline constexpr size_t kZero3 = 44;
inline constexpr size_t kStatus = 48;       // out
inline constexpr size_t kIndicationHeader = 52;  // what an indication copies
// Command fields.
inline constexpr size_t kComponent = 52;
inline constexpr size_t kGroup = 56;
inline constexpr size_t kAttribute = 60;
inline constexpr size_t kAttributeList = 64;     // u32 bytes of packed list in the data area (0: none)
inline constexpr size_t kCursor = 68;
inline constexpr size_t kNameLength = 72;
inline constexpr size_t kName = 76;              // kMaxName bytes
inline constexpr size_t kMaxName = 256;
inline constexpr size_t kConfirm = 332;          // u64: void (*)(uint8_t* block)
inline constexpr size_t kIndication = 340;       // u64: void (*)(uint8_t* block)
inline constexpr size_t kWaiting = 348;          // u32: set while the request is pending
static_assert(kWaiting + 4 <= kHeaderSize);

// Commands.
inline constexpr uint32_t kCmdRegister = 0x100;
inline constexpr uint32_t kCmdUnregister = 0x101;
inline constexpr uint32_t kCmdNoSequence = 0x102;
inline constexpr uint32_t kCmdListComponents = 0x202;
inline constexpr uint32_t kCmdGetAttribute = 0x300;
inline constexpr uint32_t kCmdDirectFirst = 0x400;
inline constexpr uint32_t kCmdDirectLast = 0x403;
inline constexpr uint32_t kCmdNoHandle = 0x402;

// DmiInvoke answers.
inline constexpr uint32_t kInvokeAccepted = 0;
inline constexpr uint32_t kInvokeBusy = 529;
// A request whose confirmation never came.
inline constexpr uint32_t kStatusNoConfirm = 522;
// Final statuses of 2 or more are failures.
inline constexpr uint32_t kFirstFailure = 2;

// Answers in the data area (u32 words). Register: the handle is word 2. List
// components: component id, name length, name bytes. Get attribute: word 3 is the
// offset of the value (u32) in the data area.
inline constexpr size_t kRegisterHandleWord = 2;
inline constexpr size_t kValueOffsetWord = 3;

using DmiInvokeFn = uint32_t (*)(uint8_t* block);
using DmiConfirmFn = void (*)(uint8_t* block);

}  // namespace vmr::dmi
