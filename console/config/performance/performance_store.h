// The console's list of named performance settings, one store per process, with a
// default and a current setting, kept in the file "perfset.vmr":
//
//   0-3  u32  index of the default setting in name order (0 when there is none)
//   4-7  u32  number of records that follow
//   then the records (performance_setting.h), in name order
//
// What a caller may rely on: the settings are always in name order (also after a
// rename) and owned by the store. Loading never fails and never blocks: a missing or
// empty file gives an empty store; a short or damaged file keeps the settings read
// before the damage, a file that is not a regular one of bounded size none; a
// default index past the records leaves no default. Saving replaces the file
// atomically and leaves it untouched when the store holds no setting, so settings
// deleted in one session come back at the next start; a file that was not read
// whole (cut short, wrong counts, stray bytes, a pipe, ...) is first kept aside as
// "perfset.vmr.bad" (a copy kept before is never replaced), so the settings it held
// are never lost to a shorter list. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/config/performance/performance_setting.h"

namespace vmr::console::config {

inline constexpr const char kPerformanceFile[] = "perfset.vmr";
inline constexpr uint32_t kPerformanceOptions = 7;
// Bit of the options word that enables the adapter test HasAdapterFlag12.
inline constexpr uint32_t kOptionAdapterFlag12 = 1u << 1;

class RUIPerformanceStore {
 public:
  // A store for the file at `path`, loaded from it.
  explicit RUIPerformanceStore(std::string path);
  RUIPerformanceStore(const RUIPerformanceStore&) = delete;
  RUIPerformanceStore& operator=(const RUIPerformanceStore&) = delete;

  // Reads the file again (the store is emptied first).
  void Load();
  // Writes the file (see above); false when it could not be written (or a damaged
  // file could not be kept aside, when it is left as it was).
  bool Save();
  // True when the file last loaded was not read whole; the next save keeps it aside.
  bool Damaged() const { return damaged_; }
  const std::string& Path() const { return path_; }

  // Inserts in name order and takes ownership; nullptr (and the setting destroyed)
  // when a setting of that name exists.
  RUIPerformanceSetting* Add(std::unique_ptr<RUIPerformanceSetting> setting);
  // Takes that very object out (by identity); nullptr when it is not here. A
  // default or current setting removed stops being one.
  std::unique_ptr<RUIPerformanceSetting> Remove(const RUIPerformanceSetting* setting);
  // The same length and bytes; nullptr when none.
  RUIPerformanceSetting* FindByName(const std::string& name) const;
  // The first in name order with these four figures, or nullptr.
  RUIPerformanceSetting* FindByValues(uint32_t demand, uint32_t look_ahead, uint32_t write_back,
                                      uint32_t write_through) const;
  // nullptr when the index is negative or not below the count.
  RUIPerformanceSetting* At(int index) const;
  int Count() const { return static_cast<int>(settings_.size()); }
  // -1 when not here.
  int IndexOf(const RUIPerformanceSetting* setting) const;
  // on: the setting becomes the default; off: the default is cleared only when it
  // is this setting. SetCurrent likewise.
  void SetDefault(RUIPerformanceSetting* setting, bool on);
  void SetCurrent(RUIPerformanceSetting* setting, bool on);
  RUIPerformanceSetting* Default() const { return default_; }
  RUIPerformanceSetting* Current() const { return current_; }
  int GetDefaultIndex() const { return IndexOf(default_); }
  int GetCurrentIndex() const { return IndexOf(current_); }
  // False when another setting has the name; the store stays in name order.
  bool Rename(RUIPerformanceSetting* setting, const std::string& name);
  // The settings in name order.
  const std::vector<std::unique_ptr<RUIPerformanceSetting>>& Settings() const { return settings_; }
  uint32_t Options() const { return options_; }

 private:
  void InsertSorted(std::unique_ptr<RUIPerformanceSetting> setting);

  std::string path_;
  std::vector<std::unique_ptr<RUIPerformanceSetting>> settings_;
  RUIPerformanceSetting* default_ = nullptr;
  RUIPerformanceSetting* current_ = nullptr;
  uint32_t options_ = kPerformanceOptions;
  bool damaged_ = false;
};

// The process's store: the one opened by OpenPerformanceStore, else one created on
// first use from kPerformanceFile in the working directory.
RUIPerformanceStore* GetPerformanceStore();
// The process's store when one is open, else nullptr (creates nothing).
RUIPerformanceStore* CurrentPerformanceStore();
// Opens the process's store from the file at `path` (keeps one that is open).
RUIPerformanceStore* OpenPerformanceStore(const std::string& path);
// Saves the process's store and destroys it.
void ClosePerformanceStore();

// For the console's lifetime (start-up to exit): registers class 333 with the
// persistence factory, loads the store from kPerformanceFile in `folder`, and at
// the end saves it, destroys it and removes the class.
class PerformanceStoreLifetime {
 public:
  explicit PerformanceStoreLifetime(const std::string& folder);
  ~PerformanceStoreLifetime();
  PerformanceStoreLifetime(const PerformanceStoreLifetime&) = delete;
  PerformanceStoreLifetime& operator=(const PerformanceStoreLifetime&) = delete;

 private:
  persist::FactoryRegistration registration_;
};

}  // namespace vmr::console::config
