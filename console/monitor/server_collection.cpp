/*
 * Holds the console's list of server entries and which one is selected, with each entry following
 * its server's key in the store's system dictionary and the windows opened for it.
 * RServerCollection fills itself from the dictionary on construction. Callers then reorder, add,
 * remove and select entries by index, and selection changes reach the main window through
 * on_current_server. An entry's destructor closes its windows, so removing or clearing entries
 * closes them.
 */
#include "console/monitor/server_collection.h"

#include <strings.h>

#include <algorithm>

#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

bool SameServerName(const std::string& a, const std::string& b) {
  // The length check lets names of different length fail without calling strcasecmp.
  return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

RServerEntry::~RServerEntry() {
  if (attached_ && theDataStore) theDataStore->Systems()->Detach(this);
  // A window unregisters itself while it goes; take a copy first.
  auto windows = windows_;
  for (ServerWindow* w : windows) {
    if (w) w->DestroyWindow();
  }
}

void RServerEntry::SetKey(const RElementKey& key) {
  key_ = std::make_unique<RElementKey>(key);
  // Attaches at most once; later calls only replace the key.
  if (!attached_ && theDataStore) attached_ = theDataStore->Systems()->Attach(this);
}

std::string RServerEntry::ServerName() const {
  if (!key_ || !theDataStore) return {};
  RSystemElement* s = theDataStore->Systems()->FindServer(*key_);
  return s ? s->Name() : std::string();
}

void RServerEntry::ClearWindow(ServerWindow* window) {
  for (auto& w : windows_) {
    // Every slot holding this window is cleared, not just the first.
    if (w == window) w = nullptr;
  }
}

void RServerEntry::Update(RSubject*, uint32_t code, void* data) {
  if (code == kNoteKeyChanged && data && key_) *key_ = *static_cast<const RElementKey*>(data);
}

RServerCollection::RServerCollection() {
  if (theDataStore) {
    RSystemDictionary* systems = theDataStore->Systems();
    attached_ = systems->Attach(this);
    RElementKey key;
    // Each Next call gets the previous element's key, starting from a default key, so entries come
    // in dictionary order.
    while (RElement* e = systems->Next(key)) {
      auto entry = std::make_unique<RServerEntry>();
      entry->SetKey(e->Key());
      entries_.push_back(std::move(entry));
      key = e->Key();
    }
  }
  selected_ = entries_.empty() ? -1 : 0;
}

RServerCollection::~RServerCollection() {
  if (attached_ && theDataStore) theDataStore->Systems()->Detach(this);
  entries_.clear();
}

int RServerCollection::Add(std::unique_ptr<RServerEntry> entry) {
  if (!entry) return 0;
  entries_.push_back(std::move(entry));
  selected_ = Count() - 1;
  return 1;
}

std::unique_ptr<RServerEntry> RServerCollection::RemoveAt(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  auto entry = std::move(entries_[index]);
  entries_.erase(entries_.begin() + index);
  // The selected index follows its entry. With entry 2 selected, removing 2 or 0 selects 1 and
  // removing 3 leaves 2. Removing a selected entry 0 leaves -1.
  if (index == selected_) --selected_;
  else if (index < selected_) --selected_;
  return entry;
}

RServerEntry* RServerCollection::GetAt(int index) const {
  return index >= 0 && index < Count() ? entries_[index].get() : nullptr;
}

void RServerCollection::SelectAt(int index) {
  if (index < 0 || index >= Count()) return;
  selected_ = index;
  // Because an out-of-range index returns above, the callback only ever gets an existing entry's
  // name.
  if (on_current_server) on_current_server(entries_[index]->ServerName());
}

int RServerCollection::IndexOf(const RServerEntry* entry) const {
  for (int i = 0; i < Count(); ++i) {
    if (entries_[i].get() == entry) return i;
  }
  return -1;
}

int RServerCollection::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameServerName(entries_[i]->ServerName(), name)) return i;
  }
  return -1;
}

bool RServerCollection::SelectByName(const std::string& name) {
  const int index = IndexOfName(name);
  if (index < 0) return false;
  // With a list open, the index goes to the list, which does the selecting; otherwise the
  // collection selects directly.
  if (select_in_view) select_in_view(index);
  else SelectAt(index);
  return true;
}

void RServerCollection::SyncFromList(const std::vector<RServerEntry*>& order, int selected) {
  // Only a permutation of the entries is taken; anything else keeps the old order.
  if (order.size() != entries_.size()) return;
  std::vector<int> from;
  from.reserve(order.size());
  std::vector<bool> used(entries_.size(), false);
  // For example, entries A,B,C and order C,A,B give from = 2,0,1. An unknown or repeated entry
  // leaves everything as it was.
  for (RServerEntry* e : order) {
    const int i = IndexOf(e);
    if (i < 0 || used[i]) return;
    used[i] = true;
    from.push_back(i);
  }
  std::vector<std::unique_ptr<RServerEntry>> sorted;
  sorted.reserve(order.size());
  for (int i : from) sorted.push_back(std::move(entries_[i]));
  entries_ = std::move(sorted);
  if (selected >= 0) SelectAt(selected);
}

void RServerCollection::Update(RSubject*, uint32_t, void*) {}

}  // namespace vmr::console
