// The command relay's sessions: 800 entries, one per server that the console has
// open, each holding the RPC client to that server's command server and a reference
// count, so that every open of the same server shares one client. An entry is known
// by its client handle, which the relay gives out: never 0, unique among the open
// entries, and below 0x01000000. Used from the relay's one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "rpc/station/tconf_client.h"

namespace vmr::rpc {

class RelaySessionTable {
 public:
  static constexpr size_t kEntryCount = 800;

  struct Entry {
    std::string transport;
    std::string name;
    uint32_t handle = 0;  // 0 while free
    bool in_use = false;
    int references = 0;
    std::unique_ptr<TconfClient> client;
  };

  // The open entry for this server name (regardless of case), or nullptr.
  Entry* FindByName(const std::string& name);
  // The open entry with this handle, or nullptr (never for handle 0).
  Entry* FindByHandle(uint32_t handle);
  bool HasFreeEntry() const;
  // Fills the first free entry with the server and its client and gives it a new
  // handle and one reference; nullptr when all entries are in use.
  Entry* Open(const std::string& transport, const std::string& name,
              std::unique_ptr<TconfClient> client);
  // Drops one reference; at the last one the client is destroyed and the entry freed.
  void Release(Entry* entry);

  size_t OpenCount() const;
  template <typename Fn>
  void ForEachOpen(Fn fn) {
    for (Entry& e : entries_) {
      if (e.in_use) fn(e);
    }
  }

 private:
  uint32_t NewHandle();
  std::array<Entry, kEntryCount> entries_{};
  uint32_t last_handle_ = 0;
};

}  // namespace vmr::rpc
