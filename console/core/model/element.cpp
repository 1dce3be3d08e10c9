/*
 * Keeps element links both ways, hands events along them, and saves and restores elements. Each
 * walk resolves a link through FindStored, so an element that has gone is skipped. When an element
 * loses its last parent, it drops its child links, which may orphan its children in turn, and then
 * leaves its dictionary. The retirement list holds back those destructions while an event is still
 * moving along links.
 */
#include "console/core/model/element.h"

#include <algorithm>
#include <cstring>

#include "console/core/model/element_dictionary.h"
#include "console/core/model/notification_codes.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

namespace {
// Counts the scopes now open; only the destructor that brings it back to 0 frees retired elements.
int g_retirement_depth = 0;
std::vector<std::unique_ptr<RElement>>& Retired() {
  static std::vector<std::unique_ptr<RElement>> retired;
  return retired;
}
}  // namespace

ElementRetirementScope::ElementRetirementScope() { ++g_retirement_depth; }

ElementRetirementScope::~ElementRetirementScope() {
  if (--g_retirement_depth > 0) return;
  // Destroying one may retire others (their destructors do not, but stay safe).
  while (!Retired().empty()) {
    // The batch is destroyed at the end of each pass. The swap empties Retired() first, so
    // anything retired while the batch is destroyed lands in a fresh list, and the next pass picks
    // it up.
    std::vector<std::unique_ptr<RElement>> batch;
    batch.swap(Retired());
  }
}

void ElementRetirementScope::Retire(std::unique_ptr<RElement> element) {
  if (g_retirement_depth > 0 && element) Retired().push_back(std::move(element));
}

RElement* FindStored(int32_t type, const RElementKey& key) {
  if (!theDataStore) return nullptr;
  RElementDictionary* dict = theDataStore->Dictionary(type);
  return dict ? dict->Find(key) : nullptr;
}

RElement::RElement(int32_t type) : type_(type) {}
RElement::~RElement() = default;

std::unique_ptr<RElement> RElement::NewSpecies() const { return std::make_unique<RElement>(type_); }

std::unique_ptr<RElement> RElement::Copy() const {
  // NewSpecies makes an object of the derived class, so the virtual CopyFrom can copy the
  // subclass's fields as well.
  auto copy = NewSpecies();
  copy->CopyFrom(*this);
  return copy;
}

void RElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  key_ = other.key_;
  type_ = other.type_;
  state_ = other.state_;
  record_ = other.record_;
  parents_ = other.parents_;
  children_ = other.children_;
}

// Example: a 100-byte record fills the first 100 bytes and leaves the rest 0; a longer record is
// cut at record_.size(); a null record leaves every byte 0.
void RElement::SetRecord(const uint8_t* record, size_t size) {
  record_.fill(0);
  if (record) std::memcpy(record_.data(), record, std::min(size, record_.size()));
}

void RElement::PropagateEvent(uint32_t code, const uint8_t* event, bool upward) {
  ElementRetirementScope scope;
  PropagateEvent(code, event, upward, 0);
}

// Example going up from a level-3 element: parents of level 2 or 3 are visited and a level-4
// parent is skipped. At depth kMaxLinkDepth the element still gets OnEvent but hands the event on
// to no one. If the element was not stored when the walk began (a copy), the early stop never
// fires.
void RElement::PropagateEvent(uint32_t code, const uint8_t* event, bool upward, int depth) {
  OnEvent(code, event);
  if (depth >= kMaxLinkDepth) return;
  const int32_t own_level = LevelOf(type_);
  // A copy of the links: a reaction may add or remove links of this element, or
  // remove it from its dictionary; the walk then goes on with what it saw at the start.
  const std::vector<RLink> links = upward ? parents_ : children_;
  const RElementKey own_key = key_;
  const int32_t own_type = type_;
  auto stored_here = [own_key, own_type, this] {
    RElementDictionary* d = theDataStore ? theDataStore->Dictionary(own_type) : nullptr;
    return d && d->Find(own_key) == this;
  };
  const bool was_stored = stored_here();
  for (const RLink& link : links) {
    const int32_t level = LevelOf(link.Type());
    if (upward ? level > own_level : level < own_level) continue;
    RElement* other = FindStored(link.Type(), link.Key());
    if (other) other->PropagateEvent(code, event, upward, depth + 1);
    // A reaction took this element out of its dictionary: it is gone, stop here.
    if (was_stored && !stored_here()) return;
  }
}

// The answer points into children_, so it lasts only until that list next changes. A link to
// itself, to an element not stored, or a second link to the same (type, key) answers nullptr and
// changes nothing.
const RLink* RElement::AddLink(int32_t type, const RElementKey& key) {
  RElement* other = FindStored(type, key);
  if (!other || other == this) return nullptr;
  for (const RLink& l : children_) {
    if (l.Matches(type, key)) return nullptr;
  }
  other->parents_.emplace_back(type_, key_);
  children_.emplace_back(type, key);
  return &children_.back();
}

bool RElement::RemoveParentLink(int32_t type, const RElementKey& key) {
  auto it = std::find_if(parents_.begin(), parents_.end(),
                         [&](const RLink& l) { return l.Matches(type, key); });
  if (it == parents_.end()) return false;
  parents_.erase(it);
  if (!parents_.empty() || dismantling_) return true;
  // While set, a removal that leads back to this element through another link only erases the link
  // and does not start a second cascade.
  dismantling_ = true;
  RemoveAllChildLinks();
  RElementDictionary* dict = OwnDictionary();
  if (dict && dict->Find(key_) == this) {
    // Destroys this element (at once, or when the event that is being handed along
    // links has been handed on): nothing touches `this` after the next line.
    ElementRetirementScope::Retire(dict->TakeOut(key_));
    return true;
  }
  // The element is not the stored one (for example a copy): it keeps everything but its dropped
  // child links.
  dismantling_ = false;
  return true;
}

bool RElement::RemoveChildLink(int32_t type, const RElementKey& key) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const RLink& l) { return l.Matches(type, key); });
  if (it == children_.end()) return false;
  children_.erase(it);
  // Removing the back link may leave the other element with no parents, and then it leaves its
  // dictionary and is destroyed.
  if (RElement* other = FindStored(type, key)) other->RemoveParentLink(type_, key_);
  return true;
}

void RElement::RemoveAllChildLinks() {
  while (!children_.empty()) {
    // The link is copied because RemoveChildLink erases it; each pass erases one entry, so the
    // loop ends.
    RLink last = children_.back();
    RemoveChildLink(last.Type(), last.Key());
  }
}

// Links that no longer resolve are skipped. Example: children A (type 5), B (type 7) and C (type
// 5), type 5, *cursor 0: the answer is A with *cursor 1, then C with *cursor 3, then nullptr with
// *cursor left at 3.
RElement* RElement::NextLinked(size_t* cursor, int32_t type, bool children) const {
  const std::vector<RLink>& links = children ? children_ : parents_;
  size_t i = cursor ? *cursor : 0;
  for (; i < links.size(); ++i) {
    if (type != 0 && links[i].Type() != type) continue;
    RElement* other = FindStored(links[i].Type(), links[i].Key());
    if (!other) continue;
    if (cursor) *cursor = i + 1;
    return other;
  }
  if (cursor) *cursor = links.size();
  return nullptr;
}

RElement* RElement::FindDescendant(int32_t type, const RElementKey& key, bool downward,
                                   int32_t min_level, int32_t max_level) const {
  return FindDescendant(type, key, downward, min_level, max_level, 0);
}

RElement* RElement::FindDescendant(int32_t type, const RElementKey& key, bool downward,
                                   int32_t min_level, int32_t max_level, int depth) const {
  if (depth >= kMaxLinkDepth) return nullptr;
  const int32_t own_level = LevelOf(type_);
  for (const RLink& link : downward ? children_ : parents_) {
    const int32_t level = LevelOf(link.Type());
    if (downward ? level < own_level : level > own_level) continue;
    if (level < min_level || level > max_level) continue;
    RElement* other = FindStored(link.Type(), link.Key());
    if (!other) continue;
    // A link is tested for a match only when its element is stored, and before that element is
    // searched further.
    if (link.Type() == type && link.Key() == key) return other;
    if (RElement* found =
            other->FindDescendant(type, key, downward, min_level, max_level, depth + 1)) {
      return found;
    }
  }
  return nullptr;
}

RElementDictionary* RElement::OwnDictionary() const {
  return theDataStore ? theDataStore->Dictionary(type_) : nullptr;
}

bool RElement::Perform(uint32_t op, void* data) {
  RElementDictionary* dict = OwnDictionary();
  if (dict) dict->ApplyOp(op, static_cast<RElement*>(data));
  // Shifting by 24 keeps only the top byte of the 32-bit op; the op goes to the dictionary
  // whatever that byte holds.
  return (op >> 24) != kQuietOpFlag;
}

void RElement::SaveBase(persist::RecordFile& f) const {
  persist::SaveRecursive(f, &key_);
  // The type and state are each written as 16 bits, after the key.
  f.Write(static_cast<uint16_t>(type_));
  f.Write(static_cast<uint16_t>(state_));
}

bool RElement::RestoreBase(persist::RecordFile& f) {
  auto key = persist::RestoreRecursiveAs<RElementKey>(f);
  int16_t type, state;
  if (!key || !f.Read(type) || !f.Read(state)) return false;
  key_ = *key;
  // The class fixes the type; a stored type of another class is refused.
  if (type_ != kTypeNone && type != type_) return false;
  type_ = type;
  state_ = state;
  return true;
}

void RElement::SaveLinks(persist::RecordFile& f) const {
  // Parents are written before children, and RestoreLinks reads them in the same order.
  for (const auto* list : {&parents_, &children_}) {
    std::vector<const persist::Collectable*> objects;
    for (const RLink& l : *list) objects.push_back(&l);
    persist::SaveOrdered(f, objects);
  }
}

bool RElement::RestoreLinks(persist::RecordFile& f) {
  for (auto* list : {&parents_, &children_}) {
    std::vector<std::unique_ptr<persist::Collectable>> objects;
    if (!persist::RestoreOrdered(f, objects)) return false;
    list->clear();
    for (auto& o : objects) {
      auto* link = dynamic_cast<RLink*>(o.get());
      if (!link) return false;
      list->push_back(*link);
    }
  }
  return true;
}

void RElement::SaveGuts(persist::RecordFile& f) const {
  SaveBase(f);
  SaveLinks(f);
  f.WriteBytes(record_.data(), record_.size());
}

bool RElement::RestoreGuts(persist::RecordFile& f) {
  // Reads in the order SaveGuts writes: base, links, then exactly record_.size() bytes of record.
  if (!RestoreBase(f) || !RestoreLinks(f)) return false;
  return f.ReadBytes(record_.data(), record_.size());
}

}  // namespace vmr::console
