// The answer every program of the suite gives to "--help" (or "-h") as its first
// argument: what it is and how to call it, what it needs, and the machine it would
// work on. Asked before anything else is done, so it needs no display, no service
// and no machine root.
//
// What a caller may rely on: true when help was asked for and written to standard
// output; the program then ends with status 0.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vmr::platform {

inline bool AnswerHelp(int argc, char** argv, std::string_view usage) {
  if (argc < 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) {
    return false;
  }
  const char* root = std::getenv("VMR_ROOT");
  std::printf("%.*s\n", static_cast<int>(usage.size()), usage.data());
  std::printf(
      "\nThe machine: VMR_ROOT names its root directory (registry, named objects, service "
      "records);\nnow %s.\n",
      root != nullptr && *root != '\0' ? root : "unset, so /var/lib/vmr");
  std::fflush(stdout);
  return true;
}

}  // namespace vmr::platform
