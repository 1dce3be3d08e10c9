/*
 * Turns a library name, Windows-style or not, into a shared object file name, looks for that file
 * beside the program and then in the suite's library folder, and opens it with dlopen. A failure's
 * text is kept per thread for LastError. Library owns the handle, closes it when destroyed, and
 * looks up symbols in it.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/install_layout.h"

namespace vmr::platform {
namespace {

// Per thread, so one thread's failed Load never overwrites another thread's message; a successful
// Load clears it.
thread_local std::string g_last_error;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Example: "C:\\Sys\\Kernel32.DLL" keeps "Kernel32.DLL", lowercases it to "kernel32.dll", drops
// ".dll" and returns "libkernel32.so". A name already ending in ".so" is returned unchanged,
// folder included.
std::string LibraryFileName(const std::string& name) {
  if (EndsWith(name, ".so")) return name;
  // A Windows path names the file after its last separator.
  std::string base = name.substr(name.find_last_of('\\') == std::string::npos
                                     ? 0
                                     : name.find_last_of('\\') + 1);
  std::transform(base.begin(), base.end(), base.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (EndsWith(base, ".dll")) base.resize(base.size() - 4);
  return "lib" + base + ".so";
}

std::unique_ptr<Library> Library::Load(const std::string& name) {
  const std::string file = LibraryFileName(name);
  // An empty name, or one ending in a backslash, comes out as "lib.so".
  if (file.empty() || file == "lib.so") {
    g_last_error = "no library name";
    return nullptr;
  }
  std::string target = file;
  // Only a bare file name is searched for; a name holding a slash goes to dlopen as it is.
  if (file.find('/') == std::string::npos) {
    // Beside the program, then in the suite's library folder (<bin>/../lib/vmr), then
    // on the system's library path.
    for (const std::filesystem::path& folder : {ProgramFolder(), LibraryFolder()}) {
      std::error_code ec;
      if (!folder.empty() && std::filesystem::exists(folder / file, ec)) {
        target = (folder / file).string();
        break;
      }
    }
  }
  ::dlerror();
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at first call.
  void* handle = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    g_last_error = why != nullptr ? why : "cannot load " + target;
    return nullptr;
  }
  g_last_error.clear();
  return std::unique_ptr<Library>(new Library(handle));
}

std::string Library::LastError() { return g_last_error; }

Library::Library(void* handle) : handle_(handle) {}

// The handle is never null here, because Load builds a Library only after dlopen succeeds.
Library::~Library() { ::dlclose(handle_); }

void* Library::Symbol(const char* name) const {
  if (name == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace vmr::platform
