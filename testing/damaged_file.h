// Damaged forms of a file, as a failing disk, a careless administrator or a hostile
// peer leaves them: every reader of the suite's files is tried with each of these
// under its file's name, through the program path that reads it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vmr::testing {

enum class Damage {
  kEmpty,         // no bytes at all
  kZeroFilled,    // as long as the sound file, every byte zero
  kCutShort,      // the first half of the sound file
  kOneByteShort,  // the sound file without its last byte
  kOneByteLong,   // the sound file and one byte more
  kFifo,          // a named pipe nobody writes to: a blocking open or read never returns
  kFolder,        // a folder
  kDevZero,       // a link to /dev/zero: a read to the end never ends
  kUnreadable,    // a name that cannot be opened for reading (mode 000; for the
                  // superuser, whom modes do not stop, a link to itself)
};

struct DamagedForm {
  Damage damage;
  const char* name;
};

// Every form above, with a name for test traces.
const std::vector<DamagedForm>& DamagedForms();

// Replaces whatever is under `path` with the damaged form of `sound` (the bytes of a
// sound file of that kind).
void MakeDamaged(const std::filesystem::path& path, Damage damage, const std::string& sound);

// Puts `bytes` under `path` as a plain file, replacing whatever is there.
void PutFile(const std::filesystem::path& path, const std::string& bytes);

// The bytes of the regular file `path` ("" when it is none).
std::string FileBytes(const std::filesystem::path& path);

}  // namespace vmr::testing
