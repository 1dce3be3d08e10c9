// Libraries loaded by name at run time. A name as the programs use it ("herald",
// "herald.dll", "HERALD.DLL") maps to lib<name>.so in lower case, looked for beside
// the running program first, then in the suite's library folder (install_layout.h),
// and then on the system's library path.
#pragma once

#include <memory>
#include <string>

namespace vmr::platform {

// "herald.dll" -> "libherald.so"; a name that already ends in ".so" is kept.
std::string LibraryFileName(const std::string& name);

class Library {
 public:
  // nullptr when the library cannot be found or loaded (LastError() says why).
  static std::unique_ptr<Library> Load(const std::string& name);
  static std::string LastError();

  ~Library();  // unloads it
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // nullptr when the library has no such symbol.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  explicit Library(void* handle);
  void* handle_;
};

}  // namespace vmr::platform
