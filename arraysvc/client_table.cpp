/*
 * Keeps the set of registered client processes bounded, using a liveness check to drop processes
 * that have exited.
 */
#include "arraysvc/client_table.h"

#include <signal.h>

#include <cerrno>
#include <utility>

#include "api/service_records.h"

namespace vmr::arraysvc {
namespace {

bool ProcessExists(uint32_t pid) {
  // Zero and values above INT32_MAX are refused, since kill() treats 0 and negative pids as
  // process groups.
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  // EPERM: it exists under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

ClientTable::ClientTable() : alive_(ProcessExists) {}
ClientTable::ClientTable(Liveness alive) : alive_(std::move(alive)) {}

uint32_t ClientTable::Register(uint32_t pid) {
  // A known pid returns before the bound is checked, so registering it again never fails.
  if (Contains(pid)) return api::kStatusOk;
  if (clients_.size() >= kMaxClients) ForgetGone();
  if (clients_.size() >= kMaxClients) return api::kStatusNoResource;
  clients_.insert(pid);
  return api::kStatusOk;
}

void ClientTable::ForgetGone() {
  std::erase_if(clients_, [this](uint32_t pid) { return !alive_(pid); });
}

}  // namespace vmr::arraysvc
