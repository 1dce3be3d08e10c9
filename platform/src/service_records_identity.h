// Internal: whether a process is the service a record names, before anything is sent
// to it. The records file lies in the machine root, which the root's group may write:
// its pid, start time and program are claims, and each is checked against what the
// kernel says of the process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vmr::platform::detail {

// "" when process `pid` is the service: it started at `start_ticks` (never 0), runs
// as the machine root's owner, whom the services run as, and runs the suite's own
// program that `program` (the record's command line) names: the file of that name in
// the running program's own folder, where the installation put the services' programs
// (a record naming a file elsewhere names no service). `suite_program`, when not
// empty, is the file name the service's program has: a record naming another file,
// even in that folder, names no service. Otherwise why it is not, for the caller to
// report; the process is then to be left alone.
std::string WhyNotTheService(pid_t pid, uint64_t start_ticks, const std::string& program,
                             const std::string& suite_program = {});

}  // namespace vmr::platform::detail
