/*
 * Works out where the console keeps its files, makes and enters that folder, and lists where it
 * looks for catalogues. ConsoleDataFolder picks the path, EnterDataFolder then creates it, makes
 * it the working directory and refuses it unless the user owns it and others cannot write it.
 */
#include "console/app/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vmr::console {

namespace {

// The home folder of the process's user in the password database; empty when none.
std::filesystem::path PasswordDatabaseHome() {
  // When the entry does not fit this buffer getpwuid_r fails (ERANGE), and the result is then
  // empty, as for no entry.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing or relative home folder counts as none, so only an absolute path is returned.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::filesystem::path ConsoleDataFolder() {
  // A set, non-empty XDG_DATA_HOME wins: "/data" gives "/data/vmr"; otherwise HOME, then the
  // password database, gets ".local/share/vmr" appended.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vmr";
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = home && *home ? std::filesystem::path(home) : PasswordDatabaseHome();
  if (base.empty()) return {};
  return base / ".local/share/vmr";
}

std::string EnterDataFolder(const std::filesystem::path& folder) {
  if (folder.empty()) return "no data folder: neither HOME nor the password database names a home folder";
  const std::string named = "the data folder " + folder.string();
  // Made for this user alone; an existing folder is checked below as it stands.
  std::string made;
  // Each prefix is made in turn: "/home/a/vmr" tries "/", "/home", "/home/a", then "/home/a/vmr";
  // EEXIST is ignored, so existing folders keep their mode.
  for (auto part = folder.begin(); part != folder.end(); ++part) {
    made = (std::filesystem::path(made) / *part).string();
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return named + " cannot be made (" + made + ": " + std::strerror(errno) + ")";
    }
  }
  if (::chdir(folder.c_str()) != 0) return named + " cannot be entered: " + std::strerror(errno);
  struct stat st {};
  // Examining "." after chdir checks the folder actually entered, not the path as named.
  if (::stat(".", &st) != 0) return named + " cannot be examined: " + std::strerror(errno);
  if (st.st_uid != ::geteuid()) {
    return named + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "); the console keeps its files only in a folder of the user that runs it";
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    return named + " may be written by every user; make it the user's own (chmod o-w) or remove it";
  }
  return {};
}

std::vector<std::filesystem::path> ConsoleSearchFolders(const std::filesystem::path& service,
                                                        const std::filesystem::path& shipped,
                                                        const std::filesystem::path& folder) {
  // The order is fixed (service, shipped, own folder); an empty `shipped` is skipped.
  std::vector<std::filesystem::path> folders = {service};
  // A program that cannot tell its own place has no installation folder to look in.
  if (!shipped.empty()) folders.push_back(shipped);
  folders.push_back(folder);
  return folders;
}

}  // namespace vmr::console
