// Collectable objects: things that know their class id and can save themselves to a
// record file and restore themselves from one. A recursive store writes the class id
// before the object's own fields, so a reader rebuilds the right class through the
// factory. The factory is process-wide: classes are added when a program starts and
// removed when it ends. Restoring never trusts the file: an unknown class id, a count
// larger than the bytes left or nesting deeper than kMaxDepth fails the restore.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/persist/record_file.h"

namespace vmr::persist {

using ClassId = uint16_t;
inline constexpr ClassId kNilClassId = 0;  // stored for a null object

class Collectable {
 public:
  virtual ~Collectable() = default;
  virtual ClassId IsA() const = 0;
  // The object's own fields, without its class id.
  virtual void SaveGuts(RecordFile& file) const = 0;
  // False when the file does not hold a whole object of this class.
  virtual bool RestoreGuts(RecordFile& file) = 0;
};

class Factory {
 public:
  using Creator = std::function<std::unique_ptr<Collectable>()>;

  static Factory& Global();

  // False (and nothing changed) when the id is taken already.
  bool Add(ClassId id, std::string name, Creator create);
  bool Remove(ClassId id);
  bool Has(ClassId id) const;
  std::string NameOf(ClassId id) const;
  // nullptr for an id nobody added.
  std::unique_ptr<Collectable> Create(ClassId id) const;

 private:
  struct Entry {
    std::string name;
    Creator create;
  };
  mutable std::mutex mu_;
  std::map<ClassId, Entry> entries_;
};

inline constexpr int kMaxDepth = 32;

// Class id (kNilClassId for null), then the object's fields.
void SaveRecursive(RecordFile& file, const Collectable* object);
// nullptr when the stored object was null or the restore failed; `ok` (when given)
// tells the two apart.
std::unique_ptr<Collectable> RestoreRecursive(RecordFile& file, bool* ok = nullptr,
                                              const Factory& factory = Factory::Global());

// The same, expecting an object of class T; anything else fails.
template <typename T>
std::unique_ptr<T> RestoreRecursiveAs(RecordFile& file, const Factory& factory = Factory::Global()) {
  bool ok = false;
  auto object = RestoreRecursive(file, &ok, factory);
  if (!ok || !object) return nullptr;
  auto* typed = dynamic_cast<T*>(object.get());
  if (!typed) return nullptr;
  object.release();
  return std::unique_ptr<T>(typed);
}

// An ordered collection: u32 count, then each object stored recursively. A restore
// refuses a count larger than the bytes left could hold.
void SaveOrdered(RecordFile& file, const std::vector<const Collectable*>& objects);
bool RestoreOrdered(RecordFile& file, std::vector<std::unique_ptr<Collectable>>& out,
                    const Factory& factory = Factory::Global());

// Adds a class to the global factory for as long as it lives.
class FactoryRegistration {
 public:
  FactoryRegistration(ClassId id, std::string name, Factory::Creator create);
  ~FactoryRegistration();
  FactoryRegistration(const FactoryRegistration&) = delete;
  FactoryRegistration& operator=(const FactoryRegistration&) = delete;
  bool added() const { return added_; }

 private:
  ClassId id_;
  bool added_;
};

}  // namespace vmr::persist
