// The processes registered with the service (command 10 registers the sender, command
// 11 forgets it). Nothing else reads the table; it only must not grow without end.
//
// What a caller may rely on: at most kMaxClients entries. A registration past the bound
// first forgets every process that no longer exists, and is refused with
// kStatusNoResource only when the table is still full of live ones. Registering twice
// keeps one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

namespace vmr::arraysvc {

class ClientTable {
 public:
  static constexpr size_t kMaxClients = 1024;

  // Whether a process exists; the system's answer unless a test gives its own.
  using Liveness = std::function<bool(uint32_t pid)>;
  ClientTable();
  explicit ClientTable(Liveness alive);

  // kStatusOk or kStatusNoResource.
  uint32_t Register(uint32_t pid);
  void Unregister(uint32_t pid) { clients_.erase(pid); }
  // Drops the entries of processes that have gone.
  void ForgetGone();

  size_t size() const { return clients_.size(); }
  bool Contains(uint32_t pid) const { return clients_.count(pid) != 0; }

 private:
  Liveness alive_;
  std::set<uint32_t> clients_;
};

}  // namespace vmr::arraysvc
