/*
 * Builds damaged variants of a file from the bytes of a good sample. MakeDamaged clears whatever
 * is at the path and then creates one form, using PutFile for the plain-byte forms. FileBytes
 * reads a path back only when it is itself a regular file.
 */
#include "testing/damaged_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vmr::testing {

const std::vector<DamagedForm>& DamagedForms() {
  static const std::vector<DamagedForm> forms = {
      {Damage::kEmpty, "empty"},
      {Damage::kZeroFilled, "zero-filled"},
      {Damage::kCutShort, "cut short"},
      {Damage::kOneByteShort, "one byte short"},
      {Damage::kOneByteLong, "one byte long"},
      {Damage::kFifo, "a FIFO"},
      {Damage::kFolder, "a folder"},
      {Damage::kDevZero, "a link to /dev/zero"},
      {Damage::kUnreadable, "unreadable"},
  };
  return forms;
}

void PutFile(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  // remove_all clears a folder, FIFO or link left by an earlier form. Errors go into ec, so a
  // missing path is no failure.
  std::filesystem::remove_all(path, ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string FileBytes(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so the /dev/zero link, a FIFO or a folder gives ""
  // instead of blocking or reading without end.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return "";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void MakeDamaged(const std::filesystem::path& path, Damage damage, const std::string& sound) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  switch (damage) {
    case Damage::kEmpty: PutFile(path, ""); break;
    case Damage::kZeroFilled: PutFile(path, std::string(sound.size(), '\0')); break;
    // A 10-byte sample keeps its first 5 bytes, and a 1-byte sample becomes empty.
    case Damage::kCutShort: PutFile(path, sound.substr(0, sound.size() / 2)); break;
    case Damage::kOneByteShort:
      // An empty sample stays empty: without this test, size() - 1 would wrap around, and substr
      // would then return the whole string.
      PutFile(path, sound.substr(0, sound.empty() ? 0 : sound.size() - 1));
      break;
    case Damage::kOneByteLong: PutFile(path, sound + 'x'); break;
    case Damage::kFifo: ::mkfifo(path.c_str(), 0600); break;
    case Damage::kFolder: std::filesystem::create_directory(path, ec); break;
    case Damage::kDevZero: std::filesystem::create_symlink("/dev/zero", path, ec); break;
    case Damage::kUnreadable:
      // The superuser ignores mode 000, so the name becomes a link that resolves to itself and any
      // open of it fails.
      if (::geteuid() == 0) {
        std::filesystem::create_symlink(path.filename(), path, ec);
      } else {
        PutFile(path, sound);
        ::chmod(path.c_str(), 0);
      }
      break;
  }
}

}  // namespace vmr::testing
