// arraysvc: the stand-in array-management service with a simulated controller.
//
//   arraysvc --config FILE [--time-scale X] [--no-save]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arraysvc/service.h"

int main(int argc, char** argv) {
  vmr::arraysvc::ServiceOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      options.config = argv[++i];
    } else if (arg == "--time-scale" && i + 1 < argc) {
      char* end = nullptr;
      options.time_scale = std::strtod(argv[++i], &end);
      if (*end || !(options.time_scale >= 0)) {
        std::fprintf(stderr, "arraysvc: bad time scale\n");
        return 2;
      }
    } else if (arg == "--no-save") {
      options.save_on_stop = false;
    } else {
      std::fprintf(stderr, "usage: arraysvc --config FILE [--time-scale X] [--no-save]\n");
      return 2;
    }
  }
  if (options.config.empty()) {
    std::fprintf(stderr, "usage: arraysvc --config FILE [--time-scale X] [--no-save]\n");
    return 2;
  }
  return vmr::arraysvc::RunService(options);
}
