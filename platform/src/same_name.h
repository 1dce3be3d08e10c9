// Internal: names of the machine's objects (registry keys and values, registered
// messages, services) compare without regard to ASCII case; other bytes compare as
// they are.
#pragma once

#include <string_view>

namespace vmr::platform::detail {

inline bool SameName(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace vmr::platform::detail
