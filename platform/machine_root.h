// The machine a program belongs to: one directory that holds its registry file,
// its named objects and the service's records. Several roots on one host are
// several machines, which is how the tests run side by side.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vmr::platform {

// $VMR_ROOT, or /var/lib/vmr when it is unset or empty. Read on every call, so a
// test that sets the variable before it creates objects gets its own machine.
std::filesystem::path MachineRoot();

// The file that stands for a named object of one kind ("shm", "sem", "event",
// "mutex", "pipe", ...) under the root. Names are those the programs use; characters
// that a file name cannot hold ('/', '\\', NUL) are escaped, and case is kept.
// The folder is created on demand.
std::filesystem::path ObjectPath(std::string_view kind, std::string_view name);

// A short, stable key for (root, kind, name), used where a path would be too long
// (AF_UNIX socket names are limited to 108 bytes).
std::string ObjectKey(std::string_view kind, std::string_view name);

}  // namespace vmr::platform
