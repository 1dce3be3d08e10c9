// Internal: where the pipes and windows of a machine publish their sockets: the folder
// "socket" of the machine root, which only the root's owner and group may enter
// (machine_folder.h). Nobody else can take a name there first, nor reach a socket.
// A process checks the folder once and keeps a descriptor of the folder that passed;
// sockets are bound and reached through it ("/proc/self/fd/<folder>/<key>"), so the
// address fits an AF_UNIX name however deep the root lies, and a folder put in its
// place after the check is never used. The folder is looked at again when a use
// through it fails, and before a socket is published.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <memory>
#include <string>
#include <string_view>

namespace vmr::platform::detail {

// The checked socket folder of one machine root, shared by the places that use it.
struct SocketFolder;

class SocketPlace {
 public:
  enum class Use {
    kReach,    // a client: the folder in hand, as long as uses through it succeed
    kPublish,  // a listener: only while the folder in hand is still the folder the
               // root names, where its clients look
  };

  // The place of the socket `key` (ObjectKey, machine_root.h). Not valid when the
  // folder is missing or may not be used (the reason is in the event log).
  explicit SocketPlace(std::string_view key, Use use = Use::kReach);

  bool valid() const { return folder_ != nullptr; }
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t length() const { return length_; }
  // The checked folder, for *at calls; -1 when not valid.
  int folder() const;
  const std::string& key() const { return key_; }

  // After a use through this place failed (no such socket, no access): looks at the
  // folder again, since it may have been replaced. True when the place now stands in
  // another folder that passed the check, where the use may be tried again; false
  // when it is still the folder in hand, or none passes (the place is then not valid).
  bool CheckAgain();

  // Connects the socket `fd` to the socket here. A try that finds no socket, or none
  // this user may reach, looks at the folder again (CheckAgain) and tries once more
  // where it moved. 0, or the errno of the last try (ENOENT when not valid).
  int Connect(int fd);

  // Gives a socket just bound here to the machine's people (mode 0660, the root's group):
  // a client needs write access to connect.
  void AdmitMachine() const;
  // Removes the socket file (a listener that ends, or one a dead process left).
  void Remove() const;

 private:
  void Take(std::shared_ptr<const SocketFolder> folder);

  std::string key_;
  std::shared_ptr<const SocketFolder> folder_;
  sockaddr_un addr_{};
  socklen_t length_ = 0;
};

// Removes the socket file `key` a dead process left behind, when there is one.
void RemoveSocket(std::string_view key);

}  // namespace vmr::platform::detail
