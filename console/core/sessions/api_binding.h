// Binding of the API library loaded by name. Bind loads the library and looks up all
// 62 names; a name it does not export is bound to a stub answering 0. The binding
// owns the library: Unbind (or destruction) points every entry back at the stub and
// frees the library. Not thread-safe; bind once at start-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/core/sessions/vxm_entry_points.h"
#include "platform/library.h"

namespace vmr::console {

class VxmApiBinding {
 public:
  static constexpr uint32_t kBound = 0;
  static constexpr uint32_t kNotLoadable = 1;
  static constexpr uint32_t kNameMissing = 2;

  VxmApiBinding();
  ~VxmApiBinding();
  VxmApiBinding(const VxmApiBinding&) = delete;
  VxmApiBinding& operator=(const VxmApiBinding&) = delete;

  // 0 when every name was found, 1 when the library cannot be loaded, 2 when some
  // names are missing (bound to the stub).
  uint32_t Bind(const std::string& library_name = "vxmapi.dll");
  void Unbind();
  bool IsLoaded() const { return library_ != nullptr; }
  const VxmEntryPoints& Entries() const { return entries_; }
  VxmEntryPoints& MutableEntries() { return entries_; }
  const std::vector<std::string>& MissingNames() const { return missing_; }

 private:
  std::unique_ptr<platform::Library> library_;
  VxmEntryPoints entries_;
  std::vector<std::string> missing_;
};

// The console's API version and the flags it initialises the library with.
inline constexpr uint16_t kConsoleApiMajor = 4;
inline constexpr uint16_t kConsoleApiMinor = 1;
inline constexpr uint32_t kConsoleInitFlags = 0x20001;
inline constexpr uint32_t kLocalConsoleInitFlags = 0x10001;

// Calls vxmApiInitialize with the console's version: 0; kStatusApiInitFailed when the
// library refused (start-up goes on); kStatusWrongApiVersion when it answered a major
// version other than 4 or a minor version of 10 or more.
uint32_t InitializeApi(const VxmEntryPoints& api, uint32_t flags = kConsoleInitFlags);

}  // namespace vmr::console
