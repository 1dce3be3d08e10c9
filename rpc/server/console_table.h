// RPCShareMemory: the command server's table of active consoles (those that want
// this server's events now), its copy of the notification list, and the number of
// the last event the event sender saw, in one named shared block guarded by the
// named semaphore "RPCShmSemaphore". The command server creates both; the event
// sender opens them and so needs the command server running first.
//
// Every method that reads or changes the tables takes the semaphore itself, except
// where noted. A semaphore that cannot be obtained within the lock budget gives
// 0x3000f; a taker that died while holding it is noticed and its token recovered.
// The table object is used from one thread per process.
//
// Any member of the machine's group may cut the block's or the semaphore's file short.
// The owner (the one command server that serves) makes them whole again at its next
// use of the table or its next Mend(): the block keeps what its file still holds, and
// only the part cut away is put back from the table as the owner last saw it whole
// (at its last use or look, every few seconds); the semaphore with its token free. A
// block or semaphore renamed away is put back under its name at the look (one removed
// outright cannot be, and that is said).
// The event sender's views share them again at its next use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/shared_block.h"
#include "platform/sync_objects.h"
#include "rpc/wire/console_address.h"

namespace vmr::rpc {

inline constexpr const char* kConsoleBlockName = "RPCShareMemory";
inline constexpr const char* kConsoleSemaphoreName = "RPCShmSemaphore";

inline constexpr size_t kConsoleEntries = 164;
inline constexpr size_t kBlkActive = 0;                                     // 164 entries
inline constexpr size_t kBlkNotify = kConsoleEntries * kNotifyEntrySize;    // 32800
inline constexpr size_t kBlkLastEvent = 2 * kConsoleEntries * kNotifyEntrySize;  // u32
inline constexpr size_t kConsoleBlockSize = kBlkLastEvent + 4;
static_assert(kBlkNotify == 32800 && kBlkLastEvent == 65600 && kConsoleBlockSize == 65604);

// One active console to send an event to.
struct EventTarget {
  size_t index = 0;
  std::string host;                // address text, else host name
  ServerName name{};               // the logon name, sent with each event
  NotifyEntryBytes entry{};        // the entry as it was read
};

class ConsoleTable {
 public:
  // The command server: creates (or takes over) the block and the semaphore. A block
  // that a command server before this one left keeps its active consoles (they still
  // want events; one that cannot be reached is dropped at the next event) and its last
  // event number; since anyone with the machine root may have written it, an entry
  // that is not sound (below) is cleared and counted in *dropped. The notification
  // list part is cleared for the caller to load. nullptr with *status 0x30009,
  // 0x3000c, or 0x3000f when the semaphore cannot be taken.
  static std::unique_ptr<ConsoleTable> Create(uint32_t* status, size_t* dropped = nullptr);
  // The event sender: opens both. nullptr with *status 0x3000a or 0x3000d.
  static std::unique_ptr<ConsoleTable> Open(uint32_t* status);

  // Procedure 3: lists the console under `name` unless it is listed already
  // (0x30008 when the table is full, 0x30017 for a console without address and
  // host name); answers the last event number.
  uint32_t AddActive(const ConsoleAddr& console, const ServerName& name, uint32_t* last_event);
  // Active entries whose address text is `address`, and whether `console` is listed
  // under `name`; both read under the semaphore (false / 0 when it cannot be had).
  size_t CountAt(const std::string& address);
  bool Listed(const ConsoleAddr& console, const ServerName& name);
  // Procedure 4: clears the first entry that matches; no match is no error.
  uint32_t RemoveActive(const ConsoleAddr& console, const ServerName& name);

  // The notification list as the command server loaded it from its file.
  uint32_t ReplaceNotifyList(const std::vector<NotifyEntryBytes>& records);
  // Read without the semaphore: only the command server writes the list.
  bool NotifyEntryPresent(size_t index) const;
  ConsoleAddr NotifyEntryAddress(size_t index) const;

  // The event sender: records the event's number, then lists the consoles to call.
  uint32_t SetLastEvent(uint32_t number);
  uint32_t LastEvent() const;  // without the semaphore, for tests and the server
  // The active entry at `index` when it is in use and has a host to call.
  uint32_t ReadTarget(size_t index, bool* usable, EventTarget* target);
  // Clears an entry that could not be reached, unless the command server has put
  // another console there since it was read.
  uint32_t DropTarget(const EventTarget& target);

  // Whether an active entry is sound: a name, an address text or a host name, each
  // text ending within its slot, no control characters in any of them.
  static bool SoundActiveEntry(const uint8_t* entry);

  // The command server, where it already wakes: makes the block and the semaphore whole
  // again when another process cut them short, and otherwise keeps its copy of the
  // table fresh. Nothing while it is not the owner.
  void Mend();
  // Whether this command server mends the table: only the one that serves does (another
  // copy of the same root standing by does not). A new owner starts from the block.
  void SetOwner(bool owner);
  // What was found cut short and made whole since the last call, one line each, for
  // the command server's log.
  std::vector<std::string> TakeMends();

  // The program is stopping: a wait for the semaphore ends within a slice, and every
  // later one fails at once (0x3000f). Safe from any thread.
  void StopWaiting() { stopping_ = true; }

  // Raw view for tests.
  const uint8_t* ActiveEntry(size_t index) const;

 private:
  ConsoleTable(std::unique_ptr<platform::SharedBlock> block,
               std::unique_ptr<platform::Semaphore> semaphore, bool owner);
  uint32_t Acquire();
  // With the semaphore held: the block's view made whole (the owner) or shared again.
  void MendView();
  void Note(platform::CutRepair repair, const std::string& object);
  void NoteName(platform::CutRepair repair, const std::string& object);
  // Clears the entries that are not sound and the notification list; the number cleared.
  size_t KeepSoundEntries();
  uint32_t Release(uint32_t status);
  uint8_t* Active(size_t index);
  uint8_t* Notify(size_t index);

  std::unique_ptr<platform::SharedBlock> block_;
  std::unique_ptr<platform::Semaphore> semaphore_;
  bool owner_;  // made by the command server's Create, while it serves
  std::vector<std::string> mends_;
  bool mend_failed_ = false;  // said once until a mend succeeds
  std::set<std::string> names_failed_;  // likewise for each name that cannot be put back
  // The owner's copy of the table as it last left it whole, to write back after a cut.
  std::vector<uint8_t> kept_;
  std::atomic<bool> stopping_{false};
};

}  // namespace vmr::rpc
