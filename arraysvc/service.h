// The running service: the controller behind the client transport (the service
// endpoint of api/) and the control socket "arraysvc.control", with jobs moving on
// in real time (scaled), until SIGTERM, SIGINT or the control request "stop".
//
// It keeps its state as a controller keeps it, so that a service that is killed
// loses nothing: the event log's new identity is recorded (log_identity_file.h)
// before the first client is served, and the configuration is written back
// atomically whenever it changes (at once after a change of the configuration or
// new events; job progress at most once a second) and at the stop. With --no-save
// the configuration file is left as it was; the identity is recorded all the same.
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
  // False (--no-save): the configuration file is written only when asked ("save").
  bool save = true;
  // Seconds since 1970 the service's clock starts at, from where it runs on in real
  // time (and "advance" moves it further); none: the system clock. Tests start at a
  // known moment so that no scheduled job falls into what they do.
  std::optional<uint32_t> clock_start;
};

inline constexpr const char* kControlPipeName = "arraysvc.control";

// Runs until stopped; the process's exit status.
int RunService(const ServiceOptions& options);

}  // namespace vmr::arraysvc
