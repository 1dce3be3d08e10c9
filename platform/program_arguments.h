// The answer of a program of the suite that takes no arguments besides "--help" to
// one it does not know: its usage on standard error and status 2, before anything is
// done, rather than running as if the argument had not been given.
//
// What a caller may rely on: true when an argument was refused (and said so); the
// program then ends with kBadArgumentsStatus.
#pragma once

#include <cstdio>
#include <string_view>

namespace vmr::platform {

inline constexpr int kBadArgumentsStatus = 2;

inline bool RefuseArguments(int argc, char** argv, std::string_view program, std::string_view usage) {
  if (argc < 2) return false;
  std::fprintf(stderr, "%.*s: unknown argument \"%s\"\n%.*s\n", static_cast<int>(program.size()),
               program.data(), argv[1], static_cast<int>(usage.size()), usage.data());
  return true;
}

}  // namespace vmr::platform
