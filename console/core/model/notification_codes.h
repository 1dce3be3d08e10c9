// The codes with which the model tells its observers what happened. The element
// operations notify with the operation's own number (1 insert, 2 remove, 3 replace,
// 4 next, 7 find) on the dictionary operated on.
#pragma once

#include <cstdint>

namespace vmr::console {

inline constexpr uint32_t kNoteInsert = 1;
inline constexpr uint32_t kNoteRemove = 2;
inline constexpr uint32_t kNoteReplace = 3;
inline constexpr uint32_t kNoteNext = 4;
inline constexpr uint32_t kNoteFind = 7;
inline constexpr uint32_t kNoteElementChanged = 12;
inline constexpr uint32_t kNoteArrayStatus23 = 13;
inline constexpr uint32_t kNoteElementAlert = 14;
// The server-list model and its collection: a server was added (data: the
// collection, whose last entry is the new one); the selection changed; a listed
// server's element changed (data: the collection).
inline constexpr uint32_t kNoteListServerAdded = 0x3001;
inline constexpr uint32_t kNoteListSelection = 0x3003;
inline constexpr uint32_t kNoteListEntryChanged = 0x9006;
// An entry follows its server's new key (data: the key).
inline constexpr uint32_t kNoteKeyChanged = 0x2001;
inline constexpr uint32_t kNoteServerAdded = 0x10001;
inline constexpr uint32_t kNoteServerRemoved = 0x10002;
inline constexpr uint32_t kNoteRereadBegins = 0x10100;
inline constexpr uint32_t kNoteRereadEnds = 0x10200;
inline constexpr uint32_t kNoteShowError = 0x10300;
inline constexpr uint32_t kNoteInitializeJobEvent = 0x10400;
inline constexpr uint32_t kNoteArrayJobEvent = 0x10600;
inline constexpr uint32_t kNoteArrayEvent = 0x10700;
inline constexpr uint32_t kNoteServerCallBegins = 0x10800;
inline constexpr uint32_t kNoteServerCallEnds = 0x10900;
inline constexpr uint32_t kNoteNewEvent = 0x20001;
inline constexpr uint32_t kNoteJobAppeared = 0x30001;
inline constexpr uint32_t kNoteJobEnded = 0x30002;
inline constexpr uint32_t kNoteJobChanged = 0x30003;
inline constexpr uint32_t kNoteJobArrayEvent = 0x38100;
inline constexpr uint32_t kNoteJobRefreshed = 0x38200;
inline constexpr uint32_t kNoteJobEndedStatus3 = 0x38400;

// Event codes handed to the elements.
inline constexpr uint32_t kServiceEvent = 0x21000;
inline constexpr uint32_t kConsoleRecheck = 0x22000;

// Operations of the element dictionaries (the low 16 bits of an op code). An op
// whose top byte is kQuietOpFlag is performed without notifying the observers.
inline constexpr uint32_t kOpInsert = 1;
inline constexpr uint32_t kOpRemove = 2;
inline constexpr uint32_t kOpReplace = 3;
inline constexpr uint32_t kOpNext = 4;
inline constexpr uint32_t kOpFind = 7;
inline constexpr uint32_t kOpWalkChildren = 8;
inline constexpr uint32_t kOpWalkParents = 9;
inline constexpr uint32_t kOpScanUpward = 10;
inline constexpr uint32_t kOpScanDownward = 11;
inline constexpr uint32_t kOpAddServer = 0x10001;
inline constexpr uint32_t kOpRemoveServer = 0x10002;
inline constexpr uint32_t kOpInsertEvent = 0x20001;
inline constexpr uint32_t kOpJobAppeared = 0x30001;
inline constexpr uint32_t kOpJobEnded = 0x30002;
inline constexpr uint32_t kQuietOpFlag = 0x80;

}  // namespace vmr::console
