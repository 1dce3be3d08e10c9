// Internal: where the pipes and windows of a machine publish their sockets: the folder
// "socket" of the machine root, which only the root's owner and group may enter
// (machine_folder.h). Nobody else can take a name there first, nor reach a socket.
// A socket is named through a descriptor of the checked folder
// ("/proc/self/fd/<folder>/<key>"): the address fits an AF_UNIX name however deep the
// root lies, and the folder used is the folder that was checked.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <string_view>

#include "platform/src/unique_fd.h"

namespace vmr::platform::detail {

class SocketPlace {
 public:
  // The place of the socket `key` (ObjectKey, machine_root.h). Not valid when the
  // folder is missing or may not be used (the reason is in the event log).
  explicit SocketPlace(std::string_view key);

  bool valid() const { return folder_.get() >= 0; }
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t length() const { return length_; }
  // The checked folder, for *at calls; -1 when not valid.
  int folder() const { return folder_.get(); }
  const std::string& key() const { return key_; }

  // Gives a socket just bound here to the machine's people (mode 0660, the root's group):
  // a client needs write access to connect.
  void AdmitMachine() const;
  // Removes the socket file (a listener that ends, or one a dead process left).
  void Remove() const;

 private:
  std::string key_;
  UniqueFd folder_;
  sockaddr_un addr_{};
  socklen_t length_ = 0;
};

// Removes the socket file `key` a dead process left behind, when there is one.
void RemoveSocket(std::string_view key);

}  // namespace vmr::platform::detail
