/*
 * Decides whether the process at the other end of a Unix socket may use it. Root, this process's
 * effective user, the owner of the machine root and any member of that folder's group (primary or
 * supplementary) are let in. AdmitPeer hands the peer's credentials back even when it refuses
 * them, and reports a warning for each peer it refuses.
 */
#include "platform/peer_access.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/machine_root.h"

namespace vmr::platform {
namespace {

// A process belongs to a few dozen groups at most; the kernel caps the list at 65536.
constexpr size_t kGroupsGuess = 64;
constexpr size_t kGroupsMax = 65536;

// The supplementary groups of the peer of `fd`; empty when the kernel cannot tell.
std::vector<gid_t> PeerGroups(int fd) {
  // Starts at 64 entries. On ERANGE the kernel reports the size it needs: a peer in 100 groups
  // first fails with len 400 bytes, the vector grows to 100, and the second call succeeds.
  std::vector<gid_t> groups(kGroupsGuess);
  for (;;) {
    socklen_t len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
      groups.resize(len / sizeof(gid_t));
      return groups;
    }
    // ERANGE: len now holds the size needed.
    const size_t needed = len / sizeof(gid_t);
    // The list must grow on each pass and stay within 65536, so the loop always ends. Any other
    // failure gives an empty list, which admits nobody by group.
    if (errno != ERANGE || needed <= groups.size() || needed > kGroupsMax) return {};
    groups.resize(needed);
  }
}

bool Admitted(int fd, const PeerCredentials& peer) {
  if (peer.uid == 0 || peer.uid == ::geteuid()) return true;
  struct stat root {};
  // When the machine root cannot be examined, only root and this process's own user are admitted.
  if (::stat(MachineRoot().c_str(), &root) != 0) return false;
  if (peer.uid == root.st_uid || peer.gid == root.st_gid) return true;
  for (gid_t g : PeerGroups(fd)) {
    if (g == root.st_gid) return true;
  }
  return false;
}

}  // namespace

std::optional<PeerCredentials> SocketPeer(int fd) {
  ucred cred {};
  socklen_t len = sizeof cred;
  // A short answer counts as unknown credentials, as a failed call does.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return std::nullopt;
  }
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool AdmitPeer(int fd, std::string_view what, PeerCredentials* peer) {
  const std::optional<PeerCredentials> cred = SocketPeer(fd);
  if (cred && peer != nullptr) *peer = *cred;
  if (cred && Admitted(fd, *cred)) return true;
  std::string text = "refused a connection to ";
  text += what;
  if (cred) {
    text += " from process " + std::to_string(cred->pid) + " (user " + std::to_string(cred->uid) +
            ", group " + std::to_string(cred->gid) + "): not the machine's owner or group";
  } else {
    text += ": the peer's credentials are unknown";
  }
  ReportEvent("", EventType::kWarning, text);
  return false;
}

}  // namespace vmr::platform
