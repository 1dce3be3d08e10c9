/*
 * Keeps the process-wide table that maps class ids to creators, and walks stored objects.
 * SaveRecursive writes a u16 class id and then lets the object write its own fields.
 * RestoreRecursive reads the id, asks the factory for a fresh object and lets that object read its
 * fields back, recursing through RestoreOrdered for collections. A per-thread depth counter bounds
 * that recursion, and FactoryRegistration ties an entry's life to a scope.
 */
#include "platform/persist/collectable.h"

namespace vmr::persist {

namespace {
// Per thread, so restores running on separate threads do not count each other's nesting.
thread_local int restore_depth = 0;

// Once constructed, it decrements on every return path, so a restore that fails deep inside leaves
// the count as it found it.
struct DepthGuard {
  DepthGuard() { ++restore_depth; }
  ~DepthGuard() { --restore_depth; }
};
}  // namespace

Factory& Factory::Global() {
  static Factory factory;
  return factory;
}

bool Factory::Add(ClassId id, std::string name, Creator create) {
  // The nil id is refused because it marks a stored null object, and an empty creator is refused
  // so Create never calls one.
  if (id == kNilClassId || !create) return false;
  std::lock_guard lock(mu_);
  return entries_.emplace(id, Entry{std::move(name), std::move(create)}).second;
}

bool Factory::Remove(ClassId id) {
  std::lock_guard lock(mu_);
  return entries_.erase(id) > 0;
}

bool Factory::Has(ClassId id) const {
  std::lock_guard lock(mu_);
  return entries_.count(id) > 0;
}

std::string Factory::NameOf(ClassId id) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  return it == entries_.end() ? std::string() : it->second.name;
}

std::unique_ptr<Collectable> Factory::Create(ClassId id) const {
  Creator create;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    // The creator is copied and then called after the lock is released, so a creator that itself
    // uses the factory does not deadlock on the non-recursive mutex, and a concurrent Remove
    // cannot pull it away mid-call.
    create = it->second.create;
  }
  return create();
}

void SaveRecursive(RecordFile& file, const Collectable* object) {
  if (!object) {
    file.Write(static_cast<uint16_t>(kNilClassId));
    return;
  }
  file.Write(static_cast<uint16_t>(object->IsA()));
  object->SaveGuts(file);
}

std::unique_ptr<Collectable> RestoreRecursive(RecordFile& file, bool* ok, const Factory& factory) {
  if (ok) *ok = false;
  // The top call sees depth 0 and the 33rd nested call sees depth 32 and fails, so at most 32
  // levels restore, null slots included.
  if (restore_depth >= kMaxDepth) return nullptr;
  DepthGuard guard;
  uint16_t id;
  if (!file.Read(id)) return nullptr;
  if (id == kNilClassId) {
    if (ok) *ok = true;
    return nullptr;
  }
  auto object = factory.Create(id);
  // A creator that builds a class other than its id is refused, so a restored object always saves
  // under the id it was read with.
  if (!object || object->IsA() != id) return nullptr;
  if (!object->RestoreGuts(file)) return nullptr;
  if (ok) *ok = true;
  return object;
}

void SaveOrdered(RecordFile& file, const std::vector<const Collectable*>& objects) {
  file.Write(static_cast<uint32_t>(objects.size()));
  for (const auto* object : objects) SaveRecursive(file, object);
}

bool RestoreOrdered(RecordFile& file, std::vector<std::unique_ptr<Collectable>>& out,
                    const Factory& factory) {
  // Cleared first and again on any failure, so a caller never keeps a partial list, while a null
  // element is kept as a nullptr entry.
  out.clear();
  uint32_t count;
  if (!file.Read(count)) return false;
  // Every stored object takes at least its two-byte class id.
  if (count > file.Remaining() / 2) return false;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    bool ok = false;
    auto object = RestoreRecursive(file, &ok, factory);
    if (!ok) {
      out.clear();
      return false;
    }
    out.push_back(std::move(object));
  }
  return true;
}

FactoryRegistration::FactoryRegistration(ClassId id, std::string name, Factory::Creator create)
    : id_(id), added_(Factory::Global().Add(id, std::move(name), std::move(create))) {}

FactoryRegistration::~FactoryRegistration() {
  // Removes only what this registration added, so one that lost a duplicate id leaves the other
  // owner's entry in place.
  if (added_) Factory::Global().Remove(id_);
}

}  // namespace vmr::persist
