/*
 * Keeps records of services (name, display name, program, pid and status) in one JSON file under
 * the machine root; Transact reads it and rewrites it under a lock. Each record stores the process
 * start time next to its pid, and Settle turns a record whose process has ended, or whose pid now
 * belongs to another process, into a stopped one. A service process registers its pid with Attach,
 * reports with SetStatus and leaves with Detach; the latter two only act for the pid that is
 * attached. Stop and Identify check that a record's pid still runs the recorded service before
 * acting on it.
 */
#include "platform/service_records.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/machine_root.h"
#include "platform/src/locked_file.h"
#include "platform/src/process_identity.h"
#include "platform/src/same_name.h"
#include "platform/src/service_records_identity.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform {
namespace {

using nlohmann::json;

constexpr const char* kFileName = "services.json";
constexpr int kFormat = 1;
// 4 MiB, the largest file WithLockedFile will handle here.
constexpr size_t kMaxFileSize = 4u << 20;

// A record plus the start time of its pid. start_ticks is 0 whenever pid is 0.
struct Stored {
  ServiceRecord record;
  uint64_t start_ticks = 0;  // of record.pid
};

using detail::SameName;

bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxServiceName;
}

// Accepts the numbers from kStopped through kPaused.
bool ValidState(uint64_t state) {
  return state >= static_cast<uint32_t>(ServiceState::kStopped) &&
         state <= static_cast<uint32_t>(ServiceState::kPaused);
}

// A record whose process has ended reads as stopped.
void Settle(Stored& s) {
  if (s.record.pid == 0) return;
  if (detail::ProcessAlive(s.record.pid, s.start_ticks)) return;
  if (s.record.status.state != ServiceState::kStopped) {
    s.record.status.exit_code = kServiceProcessAborted;
  }
  s.record.pid = 0;
  s.start_ticks = 0;
  s.record.status.state = ServiceState::kStopped;
  s.record.status.controls_accepted = 0;
  s.record.status.checkpoint = 0;
  s.record.status.wait_hint_ms = 0;
}

bool U32Field(const json& j, const char* name, uint32_t* out) {
  auto it = j.find(name);
  // A missing, negative, fractional or over-32-bit value fails.
  if (it == j.end() || !it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(it->get<uint64_t>());
  return true;
}

bool TextField(const json& j, const char* name, std::string* out) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

bool Parse(const std::string& text, std::vector<Stored>* out) {
  // An empty text (a missing or empty file) reads as no records.
  if (text.empty()) return true;  // no file yet
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // value() gives 0 for a missing "format", so such a file is rejected.
  if (doc.is_discarded() || !doc.is_object() || doc.value("format", 0) != kFormat ||
      !doc.contains("services") || !doc["services"].is_array()) {
    return false;
  }
  for (const json& j : doc["services"]) {
    if (!j.is_object()) return false;
    Stored s;
    uint32_t pid = 0, state = 0;
    auto start = j.find("start");
    if (!TextField(j, "name", &s.record.name) || !ValidName(s.record.name) ||
        !TextField(j, "display", &s.record.display_name) ||
        !TextField(j, "program", &s.record.program) || !U32Field(j, "pid", &pid) ||
        pid > INT32_MAX || start == j.end() || !start->is_number_unsigned() ||
        !U32Field(j, "state", &state) || !ValidState(state) ||
        !U32Field(j, "controls", &s.record.status.controls_accepted) ||
        !U32Field(j, "exit", &s.record.status.exit_code) ||
        !U32Field(j, "checkpoint", &s.record.status.checkpoint) ||
        !U32Field(j, "wait", &s.record.status.wait_hint_ms)) {
      // One bad record fails the whole file.
      return false;
    }
    s.record.pid = static_cast<pid_t>(pid);
    s.start_ticks = start->get<uint64_t>();
    s.record.status.state = static_cast<ServiceState>(state);
    out->push_back(std::move(s));
  }
  return true;
}

std::string Serialize(const std::vector<Stored>& records) {
  json services = json::array();
  for (const Stored& s : records) {
    const ServiceRecord& r = s.record;
    services.push_back(json{{"name", r.name},
                            {"display", r.display_name},
                            {"program", r.program},
                            {"pid", static_cast<uint32_t>(r.pid)},
                            {"start", s.start_ticks},
                            {"state", static_cast<uint32_t>(r.status.state)},
                            {"controls", r.status.controls_accepted},
                            {"exit", r.status.exit_code},
                            {"checkpoint", r.status.checkpoint},
                            {"wait", r.status.wait_hint_ms}});
  }
  json doc{{"format", kFormat}, {"services", std::move(services)}};
  // The replace handler writes invalid UTF-8 as U+FFFD rather than throwing, so serializing never
  // fails, but such bytes do not come back as they were.
  return doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

Stored* Find(std::vector<Stored>& records, const std::string& name) {
  for (Stored& s : records) {
    if (SameName(s.record.name, name)) return &s;
  }
  return nullptr;
}

// Runs `op` on the records under the lock; the file is rewritten when a changing
// op returns kSvcOk and says it changed something. A file that cannot be read or
// parsed fails every operation and is left as it is.
int Transact(bool change, const std::function<int(std::vector<Stored>&, bool*)>& op) {
  int status = kSvcOk;
  bool ok = detail::WithLockedFile(MachineRoot() / kFileName, change, kMaxFileSize,
                                   [&](std::string* text) {
                                     std::vector<Stored> records;
                                     if (!Parse(*text, &records)) {
                                       status = kSvcIoError;
                                       return false;
                                     }
                                     bool changed = false;
                                     status = op(records, &changed);
                                     // Read-only operations never set changed, so nothing is
                                     // written for them.
                                     if (status != kSvcOk || !changed) return false;
                                     *text = Serialize(records);
                                     return true;
                                   });
  return ok ? status : kSvcIoError;
}

// The record of `name` as it stands now (settled).
int Current(const std::string& name, Stored* out) {
  return Transact(false, [&](std::vector<Stored>& records, bool*) {
    Stored* s = Find(records, name);
    if (s == nullptr) return kSvcNotFound;
    Settle(*s);
    *out = *s;
    return kSvcOk;
  });
}

// Empty when the exe link cannot be read.
std::string ProgramOf(pid_t pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.string();
}

}  // namespace

// A new record has pid 0 and a default status. A name already present, in any case, gives
// kSvcExists.
int ServiceRecords::Register(const std::string& name, const std::string& display_name,
                             const std::string& program) {
  if (!ValidName(name)) return kSvcBadName;
  return Transact(true, [&](std::vector<Stored>& records, bool* changed) {
    if (Find(records, name) != nullptr) return kSvcExists;
    Stored s;
    s.record.name = name;
    s.record.display_name = display_name;
    s.record.program = program;
    records.push_back(std::move(s));
    *changed = true;
    return kSvcOk;
  });
}

// out may be null to test only whether the record exists.
int ServiceRecords::Query(const std::string& name, ServiceRecord* out) {
  if (!ValidName(name)) return kSvcBadName;
  return Transact(false, [&](std::vector<Stored>& records, bool*) {
    Stored* s = Find(records, name);
    if (s == nullptr) return kSvcNotFound;
    Settle(*s);
    if (out != nullptr) *out = s->record;
    return kSvcOk;
  });
}

// Gives the settled records in file order; out is cleared first.
int ServiceRecords::List(std::vector<ServiceRecord>* out) {
  out->clear();
  return Transact(false, [&](std::vector<Stored>& records, bool*) {
    for (Stored& s : records) {
      Settle(s);
      out->push_back(s.record);
    }
    return kSvcOk;
  });
}

int ServiceRecords::Stop(const std::string& name, long timeout_ms, std::string* why,
                         const std::string& program) {
  if (!ValidName(name)) return kSvcBadName;
  Stored target;
  if (const int status = Current(name, &target); status != kSvcOk) return status;
  // A stopped record has no process to signal.
  if (target.record.pid == 0) return kSvcNotActive;
  // One that is stopping already is waited for: it ends by itself.
  const bool stopping = target.record.status.state == ServiceState::kStopPending;
  // A service must accept stop unless it is already stopping.
  if (!stopping && (target.record.status.controls_accepted & kAcceptStop) == 0) {
    return kSvcCannotAcceptControl;
  }
  // Through a pidfd, checked against the record after it is opened, so that a pid
  // given to another process meanwhile is never signalled.
  detail::UniqueFd pidfd(detail::OpenPidFd(target.record.pid));
  if (pidfd.get() < 0) return kSvcNotActive;
  const std::string mismatch =
      detail::WhyNotTheService(target.record.pid, target.start_ticks, target.record.program, program);
  if (!mismatch.empty()) {
    if (why != nullptr) *why = mismatch;
    // why is filled in both cases. A live process that is not the service gives kSvcNotTheService;
    // a process that has gone gives kSvcNotActive.
    return detail::ProcessAlive(target.record.pid, target.start_ticks) ? kSvcNotTheService
                                                                       : kSvcNotActive;
  }
  // A service that is already stopping is only waited for, not signalled again.
  if (!stopping && ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) != 0) {
    return kSvcNotActive;
  }
  // The record itself is left unchanged; Detach from the service, or Settle on a later read, marks
  // it stopped. A failed wait gives kSvcIoError.
  switch (detail::WaitPidFd(pidfd.get(), timeout_ms)) {
    case WaitResult::kSignaled: return kSvcOk;
    case WaitResult::kTimedOut: return kSvcTimedOut;
    default: return kSvcIoError;
  }
}

// The same identity check as Stop, without signalling or waiting.
int ServiceRecords::Identify(const std::string& name, std::string* why, const std::string& program) {
  if (!ValidName(name)) return kSvcBadName;
  Stored target;
  if (const int status = Current(name, &target); status != kSvcOk) return status;
  if (target.record.pid == 0) return kSvcNotActive;
  std::string mismatch =
      detail::WhyNotTheService(target.record.pid, target.start_ticks, target.record.program, program);
  if (mismatch.empty()) return kSvcOk;
  if (why != nullptr) *why = std::move(mismatch);
  return detail::ProcessAlive(target.record.pid, target.start_ticks) ? kSvcNotTheService
                                                                     : kSvcNotActive;
}

// Removes the record even while its process is running.
int ServiceRecords::Delete(const std::string& name) {
  if (!ValidName(name)) return kSvcBadName;
  return Transact(true, [&](std::vector<Stored>& records, bool* changed) {
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (SameName(it->record.name, name)) {
        records.erase(it);
        *changed = true;
        return kSvcOk;
      }
    }
    return kSvcNotFound;
  });
}

int ServiceRecords::Attach(const std::string& name, pid_t pid, bool create) {
  if (!ValidName(name)) return kSvcBadName;
  // The start time is read before the lock is taken. A pid of 0, or a pid with no live process,
  // gives kSvcNotActive.
  const uint64_t start = detail::ProcessStartTicks(pid);
  if (start == 0) return kSvcNotActive;
  return Transact(true, [&](std::vector<Stored>& records, bool* changed) {
    Stored* s = Find(records, name);
    if (s == nullptr) {
      if (!create) return kSvcNotFound;
      Stored fresh;
      fresh.record.name = name;
      fresh.record.display_name = name;
      // A record created here uses its name as display name and the process's executable as
      // program.
      fresh.record.program = ProgramOf(pid);
      records.push_back(std::move(fresh));
      s = &records.back();
    }
    // Settling first means a record whose earlier process has died does not block the attach.
    // Attaching the same pid again is allowed and resets the status.
    Settle(*s);
    if (s->record.pid != 0 && s->record.pid != pid) return kSvcAlreadyRunning;
    s->record.pid = pid;
    s->start_ticks = start;
    // Start-pending, with every other status field zero.
    s->record.status = ServiceStatus{ServiceState::kStartPending, 0, 0, 0, 0};
    *changed = true;
    return kSvcOk;
  });
}

// Only the attached pid may report. The status is stored as given, without settling or checking
// it.
int ServiceRecords::SetStatus(const std::string& name, pid_t pid, const ServiceStatus& status) {
  if (!ValidName(name)) return kSvcBadName;
  return Transact(true, [&](std::vector<Stored>& records, bool* changed) {
    Stored* s = Find(records, name);
    if (s == nullptr) return kSvcNotFound;
    if (s->record.pid != pid || pid == 0) return kSvcNotActive;
    s->record.status = status;
    *changed = true;
    return kSvcOk;
  });
}

// Only the attached pid may detach. The record becomes stopped with the given exit code and no
// pid.
int ServiceRecords::Detach(const std::string& name, pid_t pid, uint32_t exit_code) {
  if (!ValidName(name)) return kSvcBadName;
  return Transact(true, [&](std::vector<Stored>& records, bool* changed) {
    Stored* s = Find(records, name);
    if (s == nullptr) return kSvcNotFound;
    if (s->record.pid != pid || pid == 0) return kSvcNotActive;
    s->record.pid = 0;
    s->start_ticks = 0;
    s->record.status = ServiceStatus{ServiceState::kStopped, 0, exit_code, 0, 0};
    *changed = true;
    return kSvcOk;
  });
}

}  // namespace vmr::platform
