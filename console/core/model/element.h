// The base of everything the console knows about a server: a key, a type, a state,
// the first 635 bytes of the service's component record, and links to the elements
// above (parents) and below (children). The element dictionaries own the stored
// elements; an element owns its links. Links name the other element by type and key
// and are resolved through the data store's dictionaries at each use, so a link to
// an element that has gone simply resolves to nothing.
//
// All operations run on the console's user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/core/model/element_key.h"
#include "console/core/model/link.h"

namespace vmr::console {

class RElementDictionary;

using ComponentImage = std::array<uint8_t, kElementRecordSize>;

class RElement : public persist::Collectable {
 public:
  explicit RElement(int32_t type = kTypeNone);
  ~RElement() override;
  RElement(const RElement&) = delete;
  RElement& operator=(const RElement&) = delete;

  // A new, empty element of the same class.
  virtual std::unique_ptr<RElement> NewSpecies() const;
  // A new element of the same class holding a copy of this one.
  std::unique_ptr<RElement> Copy() const;

  const RElementKey& Key() const { return key_; }
  void SetKey(const RElementKey& key) { key_ = key; }
  int32_t Type() const { return type_; }
  int32_t State() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  const ComponentImage& Record() const { return record_; }
  const std::vector<RLink>& ParentLinks() const { return parents_; }
  const std::vector<RLink>& ChildLinks() const { return children_; }

  // ---- Operations every element class may refine. ----
  // Reads the element's component again from the service and applies it.
  virtual void Refresh() {}
  // Recomputes the state after a refresh.
  virtual void UpdateState() {}
  // Copies key, type, state, record and both link lists; copying onto itself does
  // nothing. Subclasses copy their own fields when `other` is of their class.
  virtual void CopyFrom(const RElement& other);
  // Copies the first 635 bytes of a component record (`size` bytes are available;
  // a shorter record is zero-filled).
  virtual void SetRecord(const uint8_t* record, size_t size);
  // One delivered event (kServiceEvent or kConsoleRecheck).
  virtual void OnEvent(uint32_t code, const uint8_t* event) {
    (void)code;
    (void)event;
  }
  // OnEvent here, then on every linked element upward (parents whose level is at most
  // this one's) or downward (children whose level is at least this one's).
  void PropagateEvent(uint32_t code, const uint8_t* event, bool upward);

  // ---- Links. `this` must be the element stored in its dictionary. ----
  // Finds the other element; when it exists and no child link (type, key) is here
  // yet, appends one here and a parent link to this element on the other. Answers the
  // new link, or nullptr.
  const RLink* AddLink(int32_t type, const RElementKey& key);
  // Removes the parent link; an element left without parents loses its child links
  // and leaves its dictionary (and is destroyed: the caller must not touch it after).
  bool RemoveParentLink(int32_t type, const RElementKey& key);
  // Removes the child link and the other element's back link.
  bool RemoveChildLink(int32_t type, const RElementKey& key);
  void RemoveAllChildLinks();
  // Next linked element at or after *cursor in the child (or parent) list, of `type`
  // (any type for 0); *cursor moves past it. The stored element, or nullptr.
  RElement* NextLinked(size_t* cursor, int32_t type, bool children) const;
  // Depth-first search through links for the element (type, key), entering only
  // dictionaries whose level lies between `min_level` and `max_level` and on the
  // search's side of this element.
  RElement* FindDescendant(int32_t type, const RElementKey& key, bool downward,
                           int32_t min_level = 0, int32_t max_level = 1 << 30) const;

  RElementKey SystemKey() const { return key_.SystemKey(); }
  RElementDictionary* OwnDictionary() const;
  // Runs `op` through the own dictionary; true unless the top byte of `op` is 0x80.
  bool Perform(uint32_t op, void* data);

  // ---- Persistence (every class but the server: key, type, state, links, record). ----
  persist::ClassId IsA() const override { return kClassElement; }
  void SaveGuts(persist::RecordFile& f) const override;
  bool RestoreGuts(persist::RecordFile& f) override;

  // Test seams for the link lists (used by the element code and its tests).
  void AppendChildLink(const RLink& link) { children_.push_back(link); }
  void AppendParentLink(const RLink& link) { parents_.push_back(link); }

 protected:
  void SaveBase(persist::RecordFile& f) const;   // key, type, state
  bool RestoreBase(persist::RecordFile& f);
  void SaveLinks(persist::RecordFile& f) const;
  bool RestoreLinks(persist::RecordFile& f);
  // The kept record bytes, for a class whose state lives in them (a device).
  ComponentImage& MutableRecord() { return record_; }

  int32_t type_;

 private:
  void PropagateEvent(uint32_t code, const uint8_t* event, bool upward, int depth);
  RElement* FindDescendant(int32_t type, const RElementKey& key, bool downward,
                           int32_t min_level, int32_t max_level, int depth) const;

  RElementKey key_;
  int32_t state_ = 0;
  std::vector<RLink> parents_;
  std::vector<RLink> children_;
  ComponentImage record_{};
  bool dismantling_ = false;  // losing its last parent: no second cascade through it
};

// What every element class of one component kind shares: the element type it is made
// with, a new element of its own class, and its persistent class id.
template <typename Derived, int32_t kElementType, persist::ClassId kClassId>
class RElementClass : public RElement {
 public:
  RElementClass() : RElement(kElementType) {}
  std::unique_ptr<RElement> NewSpecies() const override { return std::make_unique<Derived>(); }
  persist::ClassId IsA() const override { return kClassId; }
};

// While one lives, an element that leaves its dictionary is kept alive until the
// outermost scope ends, so that a reaction to an event may remove its own element
// (a finished job) while the event is still being handed along links. Event
// propagation opens one itself; code that calls OnEvent directly opens its own.
class ElementRetirementScope {
 public:
  ElementRetirementScope();
  ~ElementRetirementScope();
  ElementRetirementScope(const ElementRetirementScope&) = delete;
  ElementRetirementScope& operator=(const ElementRetirementScope&) = delete;
  // Keeps `element` until the outermost scope ends, or destroys it at once when
  // no scope is open.
  static void Retire(std::unique_ptr<RElement> element);
};

// Finds the stored element (type, key) in the data store; nullptr when absent.
RElement* FindStored(int32_t type, const RElementKey& key);

// Links are followed at most this deep: a cyclic link graph from a damaged table
// cannot recurse without end.
inline constexpr int kMaxLinkDepth = 16;

}  // namespace vmr::console
