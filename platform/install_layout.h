// Where the suite's files lie, found from the running program's own location. The
// installed tree and the build tree are laid out alike: programs in <prefix>/bin,
// the suite's shared libraries in <prefix>/lib/vmr, its data (catalogues, message
// files, the help file, pictures) in <prefix>/share/vmr. So a program finds what it
// ships with wherever the tree was put (a prefix, a DESTDIR, the build folder).
//
// What a caller may rely on: every path is absolute and lexically normal ("/usr/bin/
// ../share/vmr" reads "/usr/share/vmr") once the system tells the program's own path;
// empty otherwise. Nothing is created or checked for existence.
#pragma once

#include <filesystem>

namespace vmr::platform {

// The folder of the running program.
std::filesystem::path ProgramFolder();
// The suite's shared libraries: <program folder>/../lib/vmr.
std::filesystem::path LibraryFolder();
// The suite's data: <program folder>/../share/vmr.
std::filesystem::path DataFolder();
// The data folder of the tree that holds `program` (a program's path, such as a
// service's "ImagePath"): <program's folder>/../share/vmr; empty when `program` is
// not an absolute path.
std::filesystem::path DataFolderOf(const std::filesystem::path& program);

}  // namespace vmr::platform
