// The machine a program belongs to: one directory that holds its registry file,
// its named objects and the service's records. Several roots on one host are
// several machines, which is how the tests run side by side.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::platform {

// $VMR_ROOT, or /var/lib/vmr when it is unset or empty. Read on every call, so a
// test that sets the variable before it creates objects gets its own machine.
std::filesystem::path MachineRoot();

// The file that stands for a named object of one kind ("shm", "sem", "event",
// "mutex", "pipe", ...) under the root. Names are those the programs use; characters
// that a file name cannot hold ('/', '\\', NUL) are escaped, and case is kept.
// The folder is made on demand by the root's owner or the superuser (mode 2770, the
// root's owner and group); other users use the folders these made.
std::filesystem::path ObjectPath(std::string_view kind, std::string_view name);

// A short, stable key for (root, kind, name), used where a path would be too long
// (AF_UNIX socket names are limited to 108 bytes).
std::string ObjectKey(std::string_view kind, std::string_view name);

// The folder `name` directly under the root, made when missing by the root's owner or
// the superuser (mode 2770, the root's owner and group).
std::filesystem::path MachineFolder(std::string_view name);

// Makes every folder of named objects under the root, and the folders `also` names,
// as an installation does once (run as the root's owner or the superuser, so that no
// folder ever belongs to another user). The reasons some folder may not be used; none
// when all may.
std::vector<std::string> PrepareMachineFolders(const std::vector<std::string>& also = {});

// Why a program must not write into `folder` (the machine root or a folder below it):
// a root that every user may write, a folder below the root that is a link, belongs to
// another user than the root's owner or the superuser, or may be written by others
// than the root's owner and group. "" when it may (also for a folder outside the root,
// or one that is missing).
std::string UntrustedFolderReason(const std::filesystem::path& folder);

// Why a program must not take what the file `file` in the machine root holds (the name
// is looked at, never followed): a link, not a regular file, one a stranger owns
// (neither the root's owner, its group nor the superuser) or one every user may write.
// "" when it may, when nothing is there, and for a file outside the root.
std::string UntrustedFileReason(const std::filesystem::path& file);
// The same for the file `file` names as `st` (fstat(2) of a descriptor already open)
// describes it: the check of the file that is used, whatever lies under the name now.
std::string UntrustedFileReason(const std::filesystem::path& file, const struct stat& st);

}  // namespace vmr::platform
