// The message-system library (libmsgsys.so) as the DMI proxy uses it: open an
// endpoint, register a receive function under a receiver name, send a message, and
// take the receive function away again.
//
// A message is passed as a buffer, a length and an offset: the message's bytes are
// buffer[offset] up to buffer[length - 1].
#pragma once

#include <cstdint>

extern "C" {
using MsgSysReceiveFn = int (*)(uint32_t context, uint32_t sender, const uint8_t* buffer,
                                uint32_t length, uint32_t offset);
// 0 on success; *handle names the endpoint afterwards.
int MsgSysOpen(const char* endpoint, void** handle);
// 0 on success.
int MsgSysRegister(void* handle, MsgSysReceiveFn receive, const char* receiver, uint32_t zero);
// Nonzero once the message was sent.
int MsgSysSend(void* handle, uint32_t first_word, uint32_t length, const uint8_t* buffer,
               uint32_t offset);
// After it returns, `receiver`'s receive function is no longer called.
int MsgSysUnregister(void* handle, const char* receiver);
}
