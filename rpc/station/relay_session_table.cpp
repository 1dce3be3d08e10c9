/*
 * Keeps a fixed array of relay sessions that can be found by server name (case ignored) or by
 * handle. Every reference to one entry shares that entry's one TconfClient. Open fills the first
 * free entry with a fresh handle and one reference, and Release frees the entry and destroys its
 * client when the last reference goes.
 */
#include "rpc/station/relay_session_table.h"

#include "rpc/wire/console_address.h"

namespace vmr::rpc {
namespace {

// Handles stay small, well away from any word a console could mistake for one of
// its own markers.
constexpr uint32_t kHandleLimit = 0x01000000;

}  // namespace

RelaySessionTable::Entry* RelaySessionTable::FindByName(const std::string& name) {
  for (Entry& e : entries_) {
    // An open entry whose client is null is never found by name, so a later open of that server
    // gets an entry of its own.
    if (e.in_use && e.client && SameText(e.name, name)) return &e;
  }
  return nullptr;
}

RelaySessionTable::Entry* RelaySessionTable::FindByHandle(uint32_t handle) {
  if (handle == 0) return nullptr;
  for (Entry& e : entries_) {
    if (e.in_use && e.handle == handle) return &e;
  }
  return nullptr;
}

uint32_t RelaySessionTable::NewHandle() {
  for (;;) {
    // Wraps back to 1 instead of reaching the limit, so 0 is never given: a last handle of
    // 0x00FFFFFF gives 1, and 0x00FFFFFE gives 0x00FFFFFF.
    last_handle_ = last_handle_ + 1 < kHandleLimit ? last_handle_ + 1 : 1;
    // Skips any handle that an open entry still holds. With at most 800 entries open among far
    // more handles, the loop soon finds a free one.
    if (!FindByHandle(last_handle_)) return last_handle_;
  }
}

RelaySessionTable::Entry* RelaySessionTable::Open(const std::string& transport,
                                                  const std::string& name,
                                                  std::unique_ptr<TconfClient> client) {
  for (Entry& e : entries_) {
    if (e.in_use) continue;
    e.transport = transport;
    e.name = name;
    e.handle = NewHandle();
    e.client = std::move(client);
    e.in_use = true;
    e.references = 1;
    return &e;
  }
  return nullptr;
}

void RelaySessionTable::Release(Entry* entry) {
  if (!entry || !entry->in_use) return;
  // At the last reference, the reset below destroys the client and returns the entry to free, with
  // handle 0 and in_use false.
  if (--entry->references > 0) return;
  *entry = Entry{};
}

bool RelaySessionTable::HasFreeEntry() const {
  for (const Entry& e : entries_) {
    if (!e.in_use) return true;
  }
  return false;
}

size_t RelaySessionTable::OpenCount() const {
  size_t n = 0;
  for (const Entry& e : entries_) n += e.in_use ? 1 : 0;
  return n;
}

}  // namespace vmr::rpc
