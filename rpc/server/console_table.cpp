#include "rpc/server/console_table.h"

#include <cstring>
#include <utility>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {
namespace {

// How long a process waits for the table in slices, checking between slices
// whether the holder has died. The holders keep it for a few memory operations.
constexpr long kLockSliceMs = 500;
constexpr std::chrono::milliseconds kLockBudget{30000};

bool NameInUse(const uint8_t* entry) { return entry[kEntryName] != 0; }

bool SameName(const uint8_t* entry, const ServerName& name) {
  return SameText(EntryName(entry),
                  platform::LoadText(name.data(), name.size()));
}

}  // namespace

ConsoleTable::ConsoleTable(std::unique_ptr<platform::SharedBlock> block,
                           std::unique_ptr<platform::Semaphore> semaphore, bool owner)
    : block_(std::move(block)), semaphore_(std::move(semaphore)), owner_(owner) {
  if (owner_) kept_.assign(block_->data(), block_->data() + block_->size());
}

std::unique_ptr<ConsoleTable> ConsoleTable::Create(uint32_t* status, size_t* dropped) {
  if (dropped) *dropped = 0;
  bool existed = false;
  auto block = platform::SharedBlock::Create(kConsoleBlockName, kConsoleBlockSize, &existed);
  if (!block || block->size() < kConsoleBlockSize) {
    *status = kStatusBlockNotCreated;
    return nullptr;
  }
  // An event sender that still runs keeps using the same block and semaphore; a
  // semaphore left taken by a process that died is recovered by the first wait.
  auto semaphore = platform::Semaphore::Create(kConsoleSemaphoreName, 1, 1);
  if (!semaphore) {
    *status = kStatusSemaphoreNotCreated;
    return nullptr;
  }
  std::unique_ptr<ConsoleTable> table(
      new ConsoleTable(std::move(block), std::move(semaphore), true));
  // A new block is all zeroes. One that was there holds the consoles that a command
  // server before this one listed: a restart must not forget them, or their events
  // wait for their next announcement.
  if (existed) {
    if (uint32_t s = table->Acquire()) {
      *status = s;
      return nullptr;
    }
    const size_t cleared = table->KeepSoundEntries();
    if (uint32_t s = table->Release(kTconfOk)) {
      *status = s;
      return nullptr;
    }
    if (dropped) *dropped = cleared;
  }
  *status = kTconfOk;
  return table;
}

namespace {

// A text slot holds its text, a NUL within the slot, and nothing below 0x20 or 0x7f
// before it.
bool SoundText(const uint8_t* slot, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (slot[i] == 0) return true;
    if (slot[i] < 0x20 || slot[i] == 0x7f) return false;
  }
  return false;
}

}  // namespace

bool ConsoleTable::SoundActiveEntry(const uint8_t* e) {
  return SoundText(e + kAddrAddress, kAddrTextSize) && SoundText(e + kAddrHost, kAddrTextSize) &&
         SoundText(e + kAddrTransport, kAddrTransportSize) &&
         SoundText(e + kEntryName, kEntryNameSize) && e[kEntryName] != 0 &&
         (e[kAddrAddress] != 0 || e[kAddrHost] != 0);
}

size_t ConsoleTable::KeepSoundEntries() {
  size_t cleared = 0;
  for (size_t i = 0; i < kConsoleEntries; ++i) {
    uint8_t* e = Active(i);
    if (SoundActiveEntry(e)) continue;
    // A free entry (no name) is cleared whole too, so that no stray byte comes back.
    if (NameInUse(e)) ++cleared;
    std::memset(e, 0, kNotifyEntrySize);
  }
  std::memset(Notify(0), 0, kConsoleEntries * kNotifyEntrySize);
  return cleared;
}

std::unique_ptr<ConsoleTable> ConsoleTable::Open(uint32_t* status) {
  auto block = platform::SharedBlock::Open(kConsoleBlockName);
  if (!block || block->size() < kConsoleBlockSize) {
    *status = kStatusBlockNotOpened;
    return nullptr;
  }
  auto semaphore = platform::Semaphore::Open(kConsoleSemaphoreName);
  if (!semaphore) {
    *status = kStatusSemaphoreNotOpened;
    return nullptr;
  }
  *status = kTconfOk;
  return std::unique_ptr<ConsoleTable>(
      new ConsoleTable(std::move(block), std::move(semaphore), false));
}

uint32_t ConsoleTable::Acquire() {
  platform::Clock& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + kLockBudget;
  for (;;) {
    if (stopping_) return kStatusSemaphoreWaitFailed;
    switch (semaphore_->Wait(kLockSliceMs)) {
      case platform::WaitResult::kSignaled:
      case platform::WaitResult::kAbandoned:
        MendView();
        return kTconfOk;
      case platform::WaitResult::kTimedOut:
        // A semaphore cut short never gives a token: the owner makes it whole, and
        // another process's view shares it again once it is.
        if (owner_) {
          Note(semaphore_->RestoreIfCut(), std::string("semaphore \"") + kConsoleSemaphoreName + "\"");
        } else {
          semaphore_->Rejoin();
        }
        semaphore_->ReleaseIfTakerDied();
        if (clock.Now() >= deadline) return kStatusSemaphoreWaitFailed;
        break;
      default:
        return kStatusSemaphoreWaitFailed;
    }
  }
}

void ConsoleTable::MendView() {
  if (owner_) {
    // Only what the cut took is put back from the copy (the view past the file's end
    // reads as zeros). What the file still holds is the table as it is now, with what
    // the event sender wrote since the copy was taken: it stays.
    const size_t whole = block_->FileSize();
    if (whole < block_->size() && kept_.size() == block_->size()) {
      std::memcpy(block_->data() + whole, kept_.data() + whole, kept_.size() - whole);
    }
    Note(block_->RestoreIfCut(), std::string("shared block \"") + kConsoleBlockName + "\"");
  } else {
    block_->Rejoin();
  }
}

void ConsoleTable::Note(platform::CutRepair repair, const std::string& object) {
  switch (repair) {
    case platform::CutRepair::kWhole:
      break;
    case platform::CutRepair::kRestored:
      mend_failed_ = false;
      mends_.push_back("the " + object + " was cut short by another process; made whole again");
      break;
    case platform::CutRepair::kFailed:
      if (!mend_failed_) {
        mends_.push_back("the " + object +
                         " was cut short by another process and cannot be made whole again");
      }
      mend_failed_ = true;
      break;
  }
}

void ConsoleTable::SetOwner(bool owner) {
  if (owner && !owner_) kept_.assign(block_->data(), block_->data() + block_->size());
  owner_ = owner;
}

void ConsoleTable::NoteName(platform::CutRepair repair, const std::string& object) {
  if (repair == platform::CutRepair::kRestored) {
    mends_.push_back("the " + object + " was renamed or removed by another process; put back under its name");
  } else if (repair == platform::CutRepair::kFailed && names_failed_.insert(object).second) {
    mends_.push_back("the " + object + " was renamed or removed by another process and cannot be put back");
  }
  if (repair != platform::CutRepair::kFailed) names_failed_.erase(object);
}

void ConsoleTable::Mend() {
  if (!owner_) return;
  // Names first: a table or semaphore renamed away is found by no event sender.
  NoteName(semaphore_->RestoreName(), std::string("semaphore \"") + kConsoleSemaphoreName + "\"");
  NoteName(block_->RestoreName(), std::string("shared block \"") + kConsoleBlockName + "\"");
  Note(semaphore_->RestoreIfCut(), std::string("semaphore \"") + kConsoleSemaphoreName + "\"");
  // Under the semaphore, so that the event sender does not write the table meanwhile;
  // a whole block only refreshes the copy (Release), which a later cut mends from.
  if (Acquire() == kTconfOk) {
    Release(kTconfOk);
  } else {
    MendView();
  }
}

std::vector<std::string> ConsoleTable::TakeMends() { return std::exchange(mends_, {}); }

uint32_t ConsoleTable::Release(uint32_t status) {
  if (owner_ && block_->FileSize() >= block_->size()) {
    kept_.assign(block_->data(), block_->data() + block_->size());
  }
  if (semaphore_->Release(1) != 0) return kStatusSemaphoreNotReleased;
  return status;
}

uint8_t* ConsoleTable::Active(size_t index) {
  return block_->data() + kBlkActive + index * kNotifyEntrySize;
}
uint8_t* ConsoleTable::Notify(size_t index) {
  return block_->data() + kBlkNotify + index * kNotifyEntrySize;
}
const uint8_t* ConsoleTable::ActiveEntry(size_t index) const {
  return block_->data() + kBlkActive + index * kNotifyEntrySize;
}

uint32_t ConsoleTable::AddActive(const ConsoleAddr& console, const ServerName& name,
                                 uint32_t* last_event) {
  if (console.Empty()) return kStatusAddressEmpty;
  if (uint32_t s = Acquire()) return s;
  uint32_t status = kTconfOk;
  bool listed = false;
  for (size_t i = 0; i < kConsoleEntries && !listed; ++i) {
    const uint8_t* e = Active(i);
    listed = NameInUse(e) && EntryMatches(e, console) && SameName(e, name);
  }
  if (!listed) {
    uint8_t* free_entry = nullptr;
    for (size_t i = 0; i < kConsoleEntries && !free_entry; ++i) {
      if (!NameInUse(Active(i))) free_entry = Active(i);
    }
    if (free_entry) {
      std::memset(free_entry, 0, kNotifyEntrySize);
      console.ToBytes(free_entry);
      std::memcpy(free_entry + kEntryName, name.data(), kEntryNameSize);
      free_entry[kEntryName + kEntryNameSize - 1] = 0;
    } else {
      status = kStatusActiveTableFull;
    }
  }
  *last_event = platform::LoadU32(block_->data() + kBlkLastEvent);
  return Release(status);
}

size_t ConsoleTable::CountAt(const std::string& address) {
  if (Acquire() != kTconfOk) return 0;
  size_t count = 0;
  for (size_t i = 0; i < kConsoleEntries; ++i) {
    const uint8_t* e = Active(i);
    if (NameInUse(e) && SameText(ConsoleAddr::FromBytes(e).address, address)) ++count;
  }
  Release(kTconfOk);
  return count;
}

bool ConsoleTable::Listed(const ConsoleAddr& console, const ServerName& name) {
  if (Acquire() != kTconfOk) return false;
  bool listed = false;
  for (size_t i = 0; i < kConsoleEntries && !listed; ++i) {
    const uint8_t* e = Active(i);
    listed = NameInUse(e) && EntryMatches(e, console) && SameName(e, name);
  }
  Release(kTconfOk);
  return listed;
}

uint32_t ConsoleTable::RemoveActive(const ConsoleAddr& console, const ServerName& name) {
  if (console.Empty()) return kStatusAddressEmpty;
  if (uint32_t s = Acquire()) return s;
  for (size_t i = 0; i < kConsoleEntries; ++i) {
    uint8_t* e = Active(i);
    if (NameInUse(e) && EntryMatches(e, console) && SameName(e, name)) {
      std::memset(e, 0, kNotifyEntrySize);
      break;
    }
  }
  return Release(kTconfOk);
}

uint32_t ConsoleTable::ReplaceNotifyList(const std::vector<NotifyEntryBytes>& records) {
  if (uint32_t s = Acquire()) return s;
  std::memset(Notify(0), 0, kConsoleEntries * kNotifyEntrySize);
  for (size_t i = 0; i < records.size() && i < kConsoleEntries; ++i) {
    std::memcpy(Notify(i), records[i].data(), kNotifyEntrySize);
  }
  return Release(kTconfOk);
}

bool ConsoleTable::NotifyEntryPresent(size_t index) const {
  if (index >= kConsoleEntries) return false;
  const uint8_t* name = block_->data() + kBlkNotify + index * kNotifyEntrySize + kEntryName;
  return platform::LoadU32(name) != 0;
}

ConsoleAddr ConsoleTable::NotifyEntryAddress(size_t index) const {
  return ConsoleAddr::FromBytes(block_->data() + kBlkNotify + index * kNotifyEntrySize);
}

uint32_t ConsoleTable::SetLastEvent(uint32_t number) {
  if (uint32_t s = Acquire()) return s;
  platform::StoreU32(block_->data() + kBlkLastEvent, number);
  return Release(kTconfOk);
}

uint32_t ConsoleTable::LastEvent() const {
  return platform::LoadU32(block_->data() + kBlkLastEvent);
}

uint32_t ConsoleTable::ReadTarget(size_t index, bool* usable, EventTarget* target) {
  *usable = false;
  if (index >= kConsoleEntries) return kTconfOk;
  if (uint32_t s = Acquire()) return s;
  const uint8_t* e = Active(index);
  if (NameInUse(e)) {
    ConsoleAddr console = ConsoleAddr::FromBytes(e);
    target->host = !console.address.empty() ? console.address : console.host;
    if (!target->host.empty()) {
      *usable = true;
      target->index = index;
      std::memcpy(target->name.data(), e + kEntryName, kEntryNameSize);
      std::memcpy(target->entry.data(), e, kNotifyEntrySize);
    }
  }
  return Release(kTconfOk);
}

uint32_t ConsoleTable::DropTarget(const EventTarget& target) {
  if (target.index >= kConsoleEntries) return kTconfOk;
  if (uint32_t s = Acquire()) return s;
  uint8_t* e = Active(target.index);
  if (std::memcmp(e, target.entry.data(), kNotifyEntrySize) == 0) {
    std::memset(e, 0, kNotifyEntrySize);
  }
  return Release(kTconfOk);
}

}  // namespace vmr::rpc
