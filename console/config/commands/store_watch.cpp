/*
 * Attaches to each listed dictionary the store has, detaches from the same ones on destruction,
 * and filters notifications by code and then by element key.
 */
#include "console/config/commands/store_watch.h"

#include <algorithm>

#include "console/core/model/element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console::config {

StoreWatch::StoreWatch(const RElementKey& key, std::initializer_list<int32_t> dictionaries,
                       std::initializer_list<uint32_t> codes, Callback callback)
    : key_(key), dictionaries_(dictionaries), codes_(codes), callback_(std::move(callback)) {
  // Without a data store nothing is attached; a type with no dictionary is skipped, and the
  // destructor repeats the same lookup.
  if (!theDataStore) return;
  for (int32_t type : dictionaries_)
    if (RElementDictionary* d = theDataStore->Dictionary(type)) d->Attach(this);
}

StoreWatch::~StoreWatch() {
  if (!theDataStore) return;
  for (int32_t type : dictionaries_)
    if (RElementDictionary* d = theDataStore->Dictionary(type)) d->Detach(this);
}

void StoreWatch::Update(RSubject*, uint32_t code, void* data) {
  // A null data pointer or an unlisted code is dropped before the data is read as an RElement.
  if (!data || std::find(codes_.begin(), codes_.end(), code) == codes_.end()) return;
  const auto* element = static_cast<const RElement*>(data);
  if (element->Key() == key_) {
    if (callback_) callback_(code);
  } else if (on_other) {
    on_other(code);
  }
}

}  // namespace vmr::console::config
