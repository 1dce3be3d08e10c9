// The machine's service records: what the service control manager knows of each
// service (name, display name, program, running process, status), kept in one file
// under the machine root ("services.json"), locked for every operation and replaced
// atomically on every change. Service names compare regardless of case and keep the
// case they were registered with.
//
// What a caller may rely on: every function may be called from any thread and
// process, and returns 0 or one of the codes below. A record whose process has
// ended (however it ended, and even when its pid was given to another process since)
// reads as stopped with pid 0. Stop waits through the current clock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vmr::platform {

inline constexpr int kSvcOk = 0;
inline constexpr int kSvcIoError = 1016;            // the records file could not be read or written
inline constexpr int kSvcBadName = 123;             // an empty name, or longer than kMaxServiceName
inline constexpr int kSvcTimedOut = 1053;           // the service did not stop in time
inline constexpr int kSvcAlreadyRunning = 1056;     // another process runs the service
inline constexpr int kSvcNotFound = 1060;           // no such service
inline constexpr int kSvcCannotAcceptControl = 1061;  // it does not take a stop now
inline constexpr int kSvcNotActive = 1062;          // it does not run
inline constexpr int kSvcNotStartedAsService = 1063;  // the program was not started as a service
inline constexpr int kSvcExists = 1073;             // a service of that name is registered already
inline constexpr int kSvcNotTheService = 1099;      // the record's process is not its service

inline constexpr size_t kMaxServiceName = 256;

// The exit code a record reads with when its process ended without reporting
// stopped (it crashed or was killed).
inline constexpr uint32_t kServiceProcessAborted = 1067;

enum class ServiceState : uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};

// Controls a service accepts (ServiceStatus::controls_accepted).
inline constexpr uint32_t kAcceptStop = 0x1;
inline constexpr uint32_t kAcceptPauseContinue = 0x2;
inline constexpr uint32_t kAcceptShutdown = 0x4;

struct ServiceStatus {
  ServiceState state = ServiceState::kStopped;
  uint32_t controls_accepted = 0;
  uint32_t exit_code = 0;
  uint32_t checkpoint = 0;
  uint32_t wait_hint_ms = 0;
};

struct ServiceRecord {
  std::string name;
  std::string display_name;
  std::string program;  // the command line that runs it
  pid_t pid = 0;        // 0 while no process runs it
  ServiceStatus status;
};

class ServiceRecords {
 public:
  // Creates the record, stopped (kSvcExists when the name is taken).
  static int Register(const std::string& name, const std::string& display_name,
                      const std::string& program);
  // The record as it stands now.
  static int Query(const std::string& name, ServiceRecord* out);
  // Every record, in the order they were registered.
  static int List(std::vector<ServiceRecord>* out);
  // Asks the running service to stop (SIGTERM) and waits up to timeout_ms for its
  // process to end. 0 once it has ended (the record then reads stopped, even when
  // the program died without saying so); kSvcTimedOut when it still runs (the
  // record holds the status it last reported); kSvcNotActive when nothing runs it;
  // kSvcCannotAcceptControl when its status does not accept a stop (nothing is sent).
  // A service already stopping (stop pending) is sent nothing more and waited for.
  // The record is a claim: the signal goes only to a process that is the service
  // (started at the time recorded, running the record's program, as the machine
  // root's owner); any other is left alone with kSvcNotTheService, and *why (when
  // given) says what did not match. `program`, when given, is the file name of the
  // suite's program for that service, as the caller knows it: a record naming
  // another is not the service either.
  static int Stop(const std::string& name, long timeout_ms, std::string* why = nullptr,
                  const std::string& program = {});
  // Whether the process the record names is its service, as Stop checks it before it
  // signals: 0 when it is; kSvcNotActive when no process runs it; kSvcNotTheService
  // (with *why) when the process named is another. `program` as for Stop.
  static int Identify(const std::string& name, std::string* why, const std::string& program = {});
  // Removes the record, running or not; a running program's later reports are
  // dropped.
  static int Delete(const std::string& name);

  // For the service shell (service_shell.h) of the program that runs the service.
  // Attach: the process `pid` runs the service now (kSvcAlreadyRunning when another
  // live process does); with `create` a missing record is registered first, with
  // the running program as its program.
  static int Attach(const std::string& name, pid_t pid, bool create);
  // The status the running process reports (only while `pid` is the attached one).
  static int SetStatus(const std::string& name, pid_t pid, const ServiceStatus& status);
  // The process ends: pid cleared, state stopped with `exit_code`.
  static int Detach(const std::string& name, pid_t pid, uint32_t exit_code);
};

}  // namespace vmr::platform
