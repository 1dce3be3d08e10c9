// Who may talk to the named objects of a machine. The pipes and window endpoints are
// sockets in a folder that only the machine's people may enter; behind that, each end
// checks the process at the other end on every connection: only the owner of the
// machine root, a member of the root's group (primary or supplementary), the superuser
// and this process's own user are admitted. Files of the other named objects carry
// modes that leave everyone else out.
//
// What a caller may rely on: AdmitPeer never blocks; a refusal is written to the event
// log with the peer's process, user and group, and the caller drops the connection.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace vmr::platform {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The credentials of the process at the other end of a connected AF_UNIX socket (for
// a listener's side: the process that connected; for a client's side: the process
// that listened).
std::optional<PeerCredentials> SocketPeer(int fd);

// True when the peer of `fd` may use the objects of the current machine root. `what`
// names the object in the log entry written on a refusal. The credentials go to
// *peer when given.
bool AdmitPeer(int fd, std::string_view what, PeerCredentials* peer = nullptr);

}  // namespace vmr::platform
