/*
 * Attaches this process to its service record when constructed and reports it running and
 * accepting stop and shutdown. It detaches on destruction only if the attach succeeded.
 */
#include "arraysvc/service_record_link.h"

#include <unistd.h>

#include <cstdio>

#include "platform/service_records.h"

namespace vmr::arraysvc {

ServiceRecordLink::ServiceRecordLink() : pid_(::getpid()) {
  const int status = platform::ServiceRecords::Attach(kArrayServiceName, pid_, false);
  // Any other failure is reported, and attached_ stays false, so the destructor does nothing.
  if (status == platform::kSvcNotFound) return;  // not registered on this machine
  if (status != platform::kSvcOk) {
    std::fprintf(stderr, "arraysvc: the service record %s is not taken (%d)\n", kArrayServiceName, status);
    return;
  }
  platform::ServiceStatus running;
  running.state = platform::ServiceState::kRunning;
  running.controls_accepted = platform::kAcceptStop | platform::kAcceptShutdown;
  platform::ServiceRecords::SetStatus(kArrayServiceName, pid_, running);
  attached_ = true;
}

ServiceRecordLink::~ServiceRecordLink() {
  if (attached_) platform::ServiceRecords::Detach(kArrayServiceName, pid_, 0);
}

}  // namespace vmr::arraysvc
