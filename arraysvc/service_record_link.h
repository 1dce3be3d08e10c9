// The array service's record among the machine's services: an installation registers
// it ("VMRArrayManagement"), and while the record exists the running service is
// attached to it, so that the uninstall step finds it running, stops it and deletes
// it with the others. Without a record (a test's machine, a service run by hand on
// an unregistered root) nothing is attached and nothing changes.
#pragma once

#include <sys/types.h>

namespace vmr::arraysvc {

inline constexpr const char* kArrayServiceName = "VMRArrayManagement";

// Attaches this process to the record for its lifetime, reported running and taking
// a stop (SIGTERM, which the service handles); the record reads stopped afterwards.
class ServiceRecordLink {
 public:
  ServiceRecordLink();
  ~ServiceRecordLink();
  ServiceRecordLink(const ServiceRecordLink&) = delete;
  ServiceRecordLink& operator=(const ServiceRecordLink&) = delete;

  bool attached() const { return attached_; }

 private:
  pid_t pid_;
  bool attached_ = false;
};

}  // namespace vmr::arraysvc
