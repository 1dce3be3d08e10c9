// The running service: the controller behind the client transport (the service
// endpoint of api/) and the control socket "arraysvc.control", with jobs moving on
// in real time (scaled), until SIGTERM, SIGINT or the control request "stop"; then
// the configuration is written back atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vmr::arraysvc {

struct ServiceOptions {
  std::filesystem::path config;
  // Simulated job seconds per real second; 0 leaves jobs to "advance".
  double time_scale = 1.0;
  bool save_on_stop = true;
  // Seconds since 1970 the service's clock starts at, from where it runs on in real
  // time (and "advance" moves it further); none: the system clock. Tests start at a
  // known moment so that no scheduled job falls into what they do.
  std::optional<uint32_t> clock_start;
};

inline constexpr const char* kControlPipeName = "arraysvc.control";

// Runs until stopped; the process's exit status.
int RunService(const ServiceOptions& options);

}  // namespace vmr::arraysvc
