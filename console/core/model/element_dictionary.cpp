/*
 * Stores the elements of one type in a key-ordered map of owned objects and passes data in and out
 * through a single scratch element, current_. Callers fill or read current_ and run ApplyOp or
 * Perform; Insert, Remove, Next and FindCopy leave their result in it, so a pointer they return
 * reflects only the latest operation. Save and Restore write and read the map as a count followed
 * by key and element pairs, and Restore rebuilds each element's derived fields after loading.
 */
#include "console/core/model/element_dictionary.h"

#include <limits>

#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"

namespace vmr::console {

RElementDictionary::RElementDictionary(int32_t type)
    : type_(type), kind_(KindOf(type)), level_(LevelOf(type)), current_(NewElement(type)) {
  // current_ is never null: a type that NewElement does not know gets a base element.
  if (!current_) current_ = std::make_unique<RElement>(type);
}

RElementDictionary::~RElementDictionary() = default;

RElementKey RElementDictionary::NewKey(int32_t server) const {
  // A linear scan from 1 with one lookup per candidate: with (5,1) and (5,2) stored, server 5 gets
  // (5,3); server 0 varies the server part instead, giving (1,1), then (2,1).
  for (int32_t i = 1; i < std::numeric_limits<int32_t>::max(); ++i) {
    RElementKey key = server == 0 ? RElementKey(i, 1) : RElementKey(server, i);
    if (elements_.find(key) == elements_.end()) return key;
  }
  return RElementKey::Null();
}

RElement* RElementDictionary::Find(const RElementKey& key) const {
  auto it = elements_.find(key);
  return it == elements_.end() ? nullptr : it->second.get();
}

RElementKey RElementDictionary::Insert(const RElement& element) {
  // current_ takes the caller's element too, so after Insert it holds what was stored.
  current_->CopyFrom(element);
  auto stored = CreateElement();
  stored->CopyFrom(element);
  RElementKey key = stored->Key();
  // An element already stored under the key is destroyed by this assignment.
  elements_[key] = std::move(stored);
  return key;
}

bool RElementDictionary::Replace(const RElementKey& key, const RElement* element) {
  RElement* stored = Find(key);
  if (!stored) return false;
  stored->CopyFrom(element ? *element : *current_);
  return true;
}

RElement* RElementDictionary::RefreshElement(const RElementKey& key) {
  RElement* stored = Find(key);
  if (stored) stored->Refresh();
  return stored;
}

RElement* RElementDictionary::FindCopy(const RElementKey& key) {
  // A null key is not looked up: current_ is returned with whatever it holds.
  if (key.IsNull()) return current_.get();
  RElement* stored = Find(key);
  if (!stored) return nullptr;
  current_->CopyFrom(*stored);
  return current_.get();
}

RElement* RElementDictionary::Remove(const RElementKey& key) {
  auto taken = TakeOut(key);
  if (!taken) return nullptr;
  // The taken element is destroyed at return; only the copy in current_ remains.
  current_->CopyFrom(*taken);
  return current_.get();
}

RElement* RElementDictionary::Next(RElementKey& key) {
  // upper_bound gives the first key strictly after `key`, so feeding the returned key back in
  // visits each element once.
  auto it = key.IsNull() ? elements_.begin() : elements_.upper_bound(key);
  if (it == elements_.end()) return nullptr;
  current_->CopyFrom(*it->second);
  key = it->first;
  return current_.get();
}

std::unique_ptr<RElement> RElementDictionary::CreateElement() const {
  auto e = NewElement(type_);
  return e ? std::move(e) : std::make_unique<RElement>(type_);
}

void RElementDictionary::Save(persist::RecordFile& file) const {
  file.Write(static_cast<uint32_t>(elements_.size()));
  for (const auto& [key, element] : elements_) {
    persist::SaveRecursive(file, &key);
    persist::SaveRecursive(file, element.get());
  }
}

bool RElementDictionary::Restore(persist::RecordFile& file) {
  Clear();
  uint32_t count;
  // A count above a quarter of the bytes left is rejected: with 40 bytes left, a count of 10
  // passes and 11 fails.
  if (!file.Read(count) || count > file.Remaining() / 4) return false;
  for (uint32_t i = 0; i < count; ++i) {
    auto key = persist::RestoreRecursiveAs<RElementKey>(file);
    auto element = persist::RestoreRecursiveAs<RElement>(file);
    // A missing key or element, or an element of another type, empties the whole dictionary rather
    // than keep a partial load.
    if (!key || !element || element->Type() != type_) {
      Clear();
      return false;
    }
    element->SetKey(*key);
    elements_[*key] = std::move(element);
  }
  for (auto& [key, element] : elements_) {
    // The record is copied first so SetRecord never reads from the buffer it replaces; this pass
    // runs only after every entry is stored.
    ComponentImage image = element->Record();
    element->SetRecord(image.data(), image.size());
  }
  return true;
}

void RElementDictionary::ApplyOp(uint32_t op, RElement* element) {
  // Passing current_ itself skips the copy; the key is read only after the copy.
  if (element && element != current_.get()) current_->CopyFrom(*element);
  RElementKey key = current_->Key();
  // Only the low 16 bits pick the operation; an unknown one leaves just the copy made above.
  switch (op & 0xFFFF) {
    case kOpInsert:
      // Insert copies current_ into itself here, which CopyFrom's self-check turns into nothing.
      Insert(*current_);
      break;
    case kOpRemove:
      Remove(key);
      break;
    case kOpReplace:
      Replace(key, nullptr);
      break;
    case kOpNext:
      if (!Next(key)) current_->SetKey(RElementKey::Null());
      break;
    case kOpFind:
      if (!FindCopy(key)) current_->SetKey(RElementKey::Null());
      break;
    default:
      break;
  }
}

int RElementDictionary::Perform(uint32_t op, RElement* element) {
  ApplyOp(op, element);
  // A quiet op still changes the dictionary but tells no observer.
  if ((op >> 24) == kQuietOpFlag) return 0;
  // Observers receive the caller's pointer, which may be nullptr, not current_.
  Notify(this, op, element);
  return 1;
}

std::unique_ptr<RElement> RElementDictionary::TakeOut(const RElementKey& key) {
  auto it = elements_.find(key);
  if (it == elements_.end()) return nullptr;
  auto element = std::move(it->second);
  elements_.erase(it);
  return element;
}

void RElementDictionary::UpdateAll() {
  for (auto& [key, element] : elements_) element->UpdateState();
}

void RElementDictionary::ForEach(const std::function<void(RElement&)>& fn) const {
  for (const auto& [key, element] : elements_) fn(*element);
}

std::vector<RElement*> RElementDictionary::Select(
    const std::function<bool(const RElement&)>& pred) const {
  std::vector<RElement*> out;
  for (const auto& [key, element] : elements_) {
    if (pred(*element)) out.push_back(element.get());
  }
  return out;
}

void RElementDictionary::Clear() {
  // Destroy outside the map: an element's destructor may look into dictionaries.
  auto old = std::move(elements_);
  // clear() on the moved-from map makes it empty whatever state the move left it in.
  elements_.clear();
  old.clear();
}

std::unique_ptr<RElementDictionary> NewDictionary(int32_t type) {
  return std::make_unique<RElementDictionary>(type);
}

}  // namespace vmr::console
