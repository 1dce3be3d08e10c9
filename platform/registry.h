// The machine's registry: keys and values in one file under the machine root
// ("registry.json"), locked with flock for every operation and replaced atomically
// on every change, so that concurrent processes never see a half-written file.
//
// Keys are paths of names joined by '\' below one hive ("HKEY_LOCAL_MACHINE",
// "HKEY_CURRENT_USER"); key and value names compare regardless of case and keep the
// case they were created with. Every function returns 0 or one of the codes below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vmr::platform {

inline constexpr int kRegOk = 0;
inline constexpr int kRegNotFound = 2;     // no such key or value
inline constexpr int kRegNoMoreItems = 259;  // enumeration past the last entry
inline constexpr int kRegMoreData = 234;   // the caller's buffer is too small
inline constexpr int kRegIoError = 1016;   // the registry file could not be read or written
inline constexpr int kRegBadKey = 161;     // no hive, a hive to delete, or a path too deep

inline constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
inline constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";

enum class RegType : uint32_t { kString = 1, kBinary = 3, kDword = 4 };

struct RegValue {
  std::string name;
  RegType type = RegType::kString;
  std::string string;          // kString
  uint32_t dword = 0;          // kDword
  std::vector<uint8_t> bytes;  // kBinary
};

class Registry {
 public:
  // Creates the key and its parents; 0 when it exists afterwards.
  static int CreateKey(const std::string& hive, const std::string& key);
  static bool KeyExists(const std::string& hive, const std::string& key);
  // Deletes the key with all its subkeys and values.
  static int DeleteKey(const std::string& hive, const std::string& key);

  // Setting a value creates the key when it is missing.
  static int SetString(const std::string& hive, const std::string& key,
                       const std::string& name, const std::string& value);
  static int SetDword(const std::string& hive, const std::string& key,
                      const std::string& name, uint32_t value);
  static int SetBinary(const std::string& hive, const std::string& key,
                       const std::string& name, const std::vector<uint8_t>& value);
  static int DeleteValue(const std::string& hive, const std::string& key,
                         const std::string& name);

  // None when the value is missing or the registry cannot be read; *status (when
  // given) tells which: kRegOk, kRegNotFound (no such key) or kRegIoError (the file is
  // held by another process past the lock wait, damaged, or may not be used).
  static std::optional<RegValue> Query(const std::string& hive, const std::string& key,
                                       const std::string& name, int* status = nullptr);
  static std::optional<std::string> QueryString(const std::string& hive,
                                                const std::string& key,
                                                const std::string& name,
                                                int* status = nullptr);
  static std::optional<uint32_t> QueryDword(const std::string& hive, const std::string& key,
                                            const std::string& name);

  // Enumeration in the order the entries were created: index 0 upward,
  // kRegNoMoreItems past the end, kRegNotFound when the key does not exist.
  static int EnumValue(const std::string& hive, const std::string& key, uint32_t index,
                       RegValue* out);
  static int EnumKey(const std::string& hive, const std::string& key, uint32_t index,
                     std::string* name);
};

}  // namespace vmr::platform
