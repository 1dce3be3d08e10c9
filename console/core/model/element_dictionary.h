// One dictionary per element type: the elements of that type of every server, by
// key. The dictionary owns its elements and hands out copies through its current
// element: every operation first copies the caller's element into the current one
// and leaves its result there. It is a subject: Perform notifies the observers with
// the operation's code. Iteration order is key order (server, then element number).
// All operations run on the console's user-interface thread.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "console/core/model/element.h"
#include "console/core/model/subject.h"

namespace vmr::console {

class RElementDictionary : public RSubject {
 public:
  explicit RElementDictionary(int32_t type);
  ~RElementDictionary() override;

  int32_t Type() const { return type_; }
  int32_t Kind() const { return kind_; }
  int32_t Level() const { return level_; }
  size_t Count() const { return elements_.size(); }

  // The first free key: (i, 1) for server 0, else (server, i); null when none is free.
  virtual RElementKey NewKey(int32_t server) const;
  // The stored element, or nullptr.
  virtual RElement* Find(const RElementKey& key) const;
  // Stores a copy of `element` under its key (replacing one stored there). Answers the key.
  virtual RElementKey Insert(const RElement& element);
  // Copies `element` (the current element when nullptr) into the stored one; false when absent.
  virtual bool Replace(const RElementKey& key, const RElement* element);
  virtual RElement* RefreshElement(const RElementKey& key);
  // Null key: the current element unchanged; else a copy of the stored one in the
  // current element, or nullptr.
  virtual RElement* FindCopy(const RElementKey& key);
  // Takes the element out, copies it into the current element and answers that.
  virtual RElement* Remove(const RElementKey& key);
  // The element after `key` (the first for the null key), copied into the current
  // element; its key goes to `key`. nullptr at the end.
  virtual RElement* Next(RElementKey& key);
  virtual std::unique_ptr<RElement> CreateElement() const;
  RElement& Current() { return *current_; }

  // The hash dictionary stored recursively (count, then key and element each).
  void Save(persist::RecordFile& file) const;
  // Replaces the content; each element then gets its own record again through
  // SetRecord so that its derived fields are rebuilt. False on a damaged file (the
  // dictionary is then left empty).
  bool Restore(persist::RecordFile& file);

  // Runs op (low 16 bits: 1 insert, 2 remove, 3 replace, 4 next, 7 find) on `element`
  // (the current element when nullptr). Finding nothing leaves the current element
  // with the null key.
  virtual void ApplyOp(uint32_t op, RElement* element);
  // ApplyOp, then notifies (this, op, element) unless the top byte of op is 0x80.
  // Answers 1, or 0 for a quiet op.
  int Perform(uint32_t op, RElement* element);

  // Takes the stored element out without copying; the caller owns it.
  std::unique_ptr<RElement> TakeOut(const RElementKey& key);
  void UpdateAll();
  // Calls fn on the stored elements in key order. fn may not insert or remove.
  void ForEach(const std::function<void(RElement&)>& fn) const;
  // Stored elements whose key satisfies pred, in key order.
  std::vector<RElement*> Select(const std::function<bool(const RElement&)>& pred) const;
  void Clear();

 protected:
  std::map<RElementKey, std::unique_ptr<RElement>> elements_;

 private:
  int32_t type_;
  int32_t kind_;
  int32_t level_;
  std::unique_ptr<RElement> current_;
};

// The dictionary of a type that needs nothing more than the base.
std::unique_ptr<RElementDictionary> NewDictionary(int32_t type);

}  // namespace vmr::console
