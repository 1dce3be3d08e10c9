// The machine's table of registered message names: "atoms" under the root, one name
// per line, the line's index giving the id (0xC000 + index). Names are only ever
// appended, so an id once given stays with its name.
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_root.h"
#include "platform/src/locked_file.h"
#include "platform/src/same_name.h"
#include "platform/window_endpoint.h"

namespace vmr::platform {
namespace {

constexpr const char* kTableName = "atoms";
constexpr size_t kCapacity = kLastRegisteredMessage - kFirstRegisteredMessage + 1;
constexpr size_t kMaxTableSize = kCapacity * (kMaxMessageName + 1);

using detail::SameName;

bool ValidName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxMessageName &&
         name.find('\n') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// False for a table that is not one we wrote: then nothing is registered and the
// file is left as it is.
bool ParseTable(const std::string& text, std::vector<std::string_view>* names) {
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;  // every name ends its line
    std::string_view name = rest.substr(0, end);
    if (!ValidName(name) || names->size() == kCapacity) return false;
    names->push_back(name);
    rest.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

uint32_t RegisterWindowMessage(const std::string& name) {
  if (!ValidName(name)) return 0;
  uint32_t id = 0;
  auto lookup = [&](std::string* text, bool may_add) {
    std::vector<std::string_view> names;
    if (!ParseTable(*text, &names)) return false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (SameName(names[i], name)) {
        id = kFirstRegisteredMessage + static_cast<uint32_t>(i);
        return false;
      }
    }
    if (!may_add || names.size() == kCapacity) return false;
    id = kFirstRegisteredMessage + static_cast<uint32_t>(names.size());
    *text += name;
    *text += '\n';
    return true;
  };
  const auto path = MachineRoot() / kTableName;
  // Most names are registered already: look first under the shared lock.
  if (detail::WithLockedFile(path, false, kMaxTableSize,
                             [&](std::string* text) { return lookup(text, false); }) &&
      id != 0) {
    return id;
  }
  id = 0;
  if (!detail::WithLockedFile(path, true, kMaxTableSize,
                              [&](std::string* text) { return lookup(text, true); })) {
    return 0;
  }
  return id;
}

}  // namespace vmr::platform
