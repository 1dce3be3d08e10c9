#include "console/config/performance/performance_store.h"

#include <algorithm>
#include <cerrno>

#include "console/core/files/unsaved_file.h"
#include "platform/atomic_file.h"
#include "platform/persist/record_file.h"

namespace vmr::console::config {

namespace {

std::unique_ptr<RUIPerformanceStore> g_store;

// Far more than any list of settings takes; a longer file is damaged.
constexpr size_t kPerformanceFileMax = 1024 * 1024;
// A record's marker, four figures, the predefined flag and the name's length.
constexpr size_t kRecordFixedSize = 4 + 4 * 4 + 2 + 4;

bool ByName(const std::unique_ptr<RUIPerformanceSetting>& a,
            const std::unique_ptr<RUIPerformanceSetting>& b) {
  return a->CompareTo(*b) < 0;
}

}  // namespace

RUIPerformanceStore::RUIPerformanceStore(std::string path) : path_(std::move(path)) { Load(); }

void RUIPerformanceStore::Load() {
  settings_.clear();
  default_ = current_ = nullptr;
  damaged_ = false;
  // Opening creates an empty file when there is none. A file that cannot be read
  // (a pipe, a device, a folder, one far too long) gives an empty store and is kept
  // aside before a save writes over its name.
  int error = 0;
  auto file = persist::RecordFile::Open(path_, 0644, kPerformanceFileMax, &error);
  if (!file) {
    damaged_ = true;
    return;
  }
  if (file->IsEmpty()) return;
  uint32_t default_index = 0, count = 0;
  if (!file->Read(default_index) || !file->Read(count)) {
    damaged_ = true;
  } else {
    // Every record takes bytes, so a count larger than the file ends at its end.
    for (uint32_t i = 0; i < count; ++i) {
      auto setting = std::make_unique<RUIPerformanceSetting>();
      const size_t start = file->Position();
      if (!setting->RestoreGuts(*file)) {
        damaged_ = true;
        break;
      }
      // Bytes skipped before the marker are not what was written either.
      if (file->Position() - start != kRecordFixedSize + setting->name.size()) damaged_ = true;
      InsertSorted(std::move(setting));
    }
    if (file->Remaining() != 0) damaged_ = true;
  }
  if (RUIPerformanceSetting* d = default_index < settings_.size() ? settings_[default_index].get()
                                                                  : nullptr) {
    default_ = current_ = d;
  }
}

bool RUIPerformanceStore::Save() {
  if (settings_.empty()) return true;
  // The intact settings of a damaged file are written anew; the file itself, with the
  // settings that could not be read, is kept aside first (never written over).
  if (damaged_) {
    if (!platform::KeepDamagedAside(path_)) return false;
    damaged_ = false;
  }
  auto file = persist::RecordFile::Open(path_, 0644, kPerformanceFileMax);
  if (!file) return false;
  file->Erase();
  const int d = IndexOf(default_);
  file->Write(static_cast<uint32_t>(d < 0 ? 0 : d));
  file->Write(static_cast<uint32_t>(settings_.size()));
  for (const auto& s : settings_) s->SaveGuts(*file);
  // The new image replaces the file in one rename: a failed write leaves the old one.
  return file->Flush();
}

void RUIPerformanceStore::InsertSorted(std::unique_ptr<RUIPerformanceSetting> setting) {
  auto at = std::upper_bound(settings_.begin(), settings_.end(), setting, ByName);
  settings_.insert(at, std::move(setting));
}

RUIPerformanceSetting* RUIPerformanceStore::Add(std::unique_ptr<RUIPerformanceSetting> setting) {
  if (!setting || FindByName(setting->name)) return nullptr;
  RUIPerformanceSetting* raw = setting.get();
  InsertSorted(std::move(setting));
  return raw;
}

std::unique_ptr<RUIPerformanceSetting> RUIPerformanceStore::Remove(
    const RUIPerformanceSetting* setting) {
  auto it = std::find_if(settings_.begin(), settings_.end(),
                         [&](const auto& s) { return s.get() == setting; });
  if (it == settings_.end()) return nullptr;
  std::unique_ptr<RUIPerformanceSetting> out = std::move(*it);
  settings_.erase(it);
  if (default_ == out.get()) default_ = nullptr;
  if (current_ == out.get()) current_ = nullptr;
  return out;
}

RUIPerformanceSetting* RUIPerformanceStore::FindByName(const std::string& name) const {
  for (const auto& s : settings_)
    if (s->name == name) return s.get();
  return nullptr;
}

RUIPerformanceSetting* RUIPerformanceStore::FindByValues(uint32_t demand, uint32_t look_ahead,
                                                         uint32_t write_back,
                                                         uint32_t write_through) const {
  const RUIPerformanceSetting probe("", demand, look_ahead, write_back, write_through);
  for (const auto& s : settings_)
    if (s->SameValues(probe)) return s.get();
  return nullptr;
}

RUIPerformanceSetting* RUIPerformanceStore::At(int index) const {
  return index >= 0 && index < Count() ? settings_[static_cast<size_t>(index)].get() : nullptr;
}

int RUIPerformanceStore::IndexOf(const RUIPerformanceSetting* setting) const {
  if (!setting) return -1;
  for (size_t i = 0; i < settings_.size(); ++i)
    if (settings_[i].get() == setting) return static_cast<int>(i);
  return -1;
}

void RUIPerformanceStore::SetDefault(RUIPerformanceSetting* setting, bool on) {
  if (on) {
    default_ = setting;
  } else if (default_ == setting) {
    default_ = nullptr;
  }
}

void RUIPerformanceStore::SetCurrent(RUIPerformanceSetting* setting, bool on) {
  if (on) {
    current_ = setting;
  } else if (current_ == setting) {
    current_ = nullptr;
  }
}

bool RUIPerformanceStore::Rename(RUIPerformanceSetting* setting, const std::string& name) {
  if (!setting) return false;
  if (RUIPerformanceSetting* other = FindByName(name); other && other != setting) return false;
  setting->name = name;
  // The file stores the default by its place in name order: an unsorted store would
  // bring a different default back at the next start.
  std::stable_sort(settings_.begin(), settings_.end(), ByName);
  return true;
}

RUIPerformanceStore* GetPerformanceStore() {
  if (!g_store) g_store = std::make_unique<RUIPerformanceStore>(kPerformanceFile);
  return g_store.get();
}

RUIPerformanceStore* CurrentPerformanceStore() { return g_store.get(); }

RUIPerformanceStore* OpenPerformanceStore(const std::string& path) {
  if (!g_store) g_store = std::make_unique<RUIPerformanceStore>(path);
  return g_store.get();
}

void ClosePerformanceStore() {
  if (g_store && !g_store->Save()) {
    ReportUnsavedFile("The performance settings", g_store->Path(), errno);
  }
  g_store.reset();
}

PerformanceStoreLifetime::PerformanceStoreLifetime(const std::string& folder)
    : registration_(kClassPerformanceSetting, kPerformanceSettingName,
                    [] { return std::make_unique<RUIPerformanceSetting>(); }) {
  OpenPerformanceStore(folder + "/" + kPerformanceFile);
}

PerformanceStoreLifetime::~PerformanceStoreLifetime() { ClosePerformanceStore(); }

}  // namespace vmr::console::config
