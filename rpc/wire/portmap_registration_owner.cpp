/*
 * Reads rpcbind's dump over a loopback client to learn who registered a program, then judges that
 * owner against the machine root. RegistrationOwner gives the owner text, OwnerUid turns it into a
 * uid, and RootAdmitsUser checks that uid against this process and the root's owner and group.
 * DescribeOwner renders the same text for messages.
 */
#include "rpc/wire/portmap_registration_owner.h"

#include <grp.h>
#include <pwd.h>
#include <rpc/rpc.h>
#include <rpc/rpcb_clnt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "platform/machine_root.h"
#include "rpc/wire/rpc_client.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {

bool RegistrationOwner(uint32_t program, uint32_t version, std::optional<std::string>* owner) {
  // Reset first, so a failed dump or one without a matching entry leaves nullopt.
  owner->reset();
  constexpr uint16_t kRpcbindPort = 111;
  // Asked on a client of our own: the runtime's rpcb_getmaps waits up to a minute on an
  // rpcbind that does not answer.
  CLIENT* client = OpenLoopbackClient(kRpcbindPort, RPCBPROG, RPCBVERS, kOwnerWait);
  if (!client) return false;
  rpcblist* list = nullptr;
  timeval wait{static_cast<time_t>(kOwnerWait.count()), 0};
  const clnt_stat status = clnt_call(client, RPCBPROC_DUMP, AsXdrProc(xdr_void), nullptr,
                                     AsXdrProc(xdr_rpcblist_ptr), reinterpret_cast<char*>(&list), wait);
  clnt_destroy(client);
  if (status != RPC_SUCCESS) return false;
  for (rpcblist* entry = list; entry; entry = entry->rpcb_next) {
    const rpcb& map = entry->rpcb_map;
    // The first TCP entry for this program and version decides the owner, and the loop stops
    // there.
    if (map.r_prog != program || map.r_vers != version || !map.r_netid) continue;
    if (std::string(map.r_netid) != "tcp") continue;
    *owner = map.r_owner ? map.r_owner : "unknown";
    break;
  }
  // The decoded list is freed after every successful dump, whether or not an entry was found.
  xdr_free(AsXdrProc(xdr_rpcblist_ptr), reinterpret_cast<char*>(&list));
  return true;
}

std::optional<uid_t> OwnerUid(const std::string& owner) {
  if (owner == "superuser") return 0;
  uid_t uid = 0;
  const char* end = owner.data() + owner.size();
  // from_chars takes no sign and must consume the whole text. "1000" gives 1000, while "unknown",
  // "-1", "12a" or a number too large for uid_t give nullopt.
  auto [rest, error] = std::from_chars(owner.data(), end, uid);
  if (owner.empty() || error != std::errc() || rest != end) return std::nullopt;
  return uid;
}

bool RootAdmitsUser(uid_t uid) {
  // The cheapest cases are checked first, before any file or user-database lookup.
  if (uid == 0 || uid == ::geteuid()) return true;
  struct stat root {};
  // Without the root's owner and group nothing more can be judged, so a failed stat refuses.
  if (::stat(platform::MachineRoot().c_str(), &root) != 0) return false;
  if (uid == root.st_uid) return true;
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  // The primary group from the user database counts as well as the supplementary groups.
  if (found->pw_gid == root.st_gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // When 64 is too few, the first call sets count to the needed size. A second call with that size
  // is tried once, and only when the size lies within 1..65536.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    if (count <= 0 || count > 65536) return false;
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  // Shrinks the vector to the number of groups actually returned.
  groups.resize(static_cast<size_t>(count));
  for (gid_t g : groups) {
    if (g == root.st_gid) return true;
  }
  return false;
}

std::string DescribeOwner(const std::string& owner) {
  const std::optional<uid_t> uid = OwnerUid(owner);
  if (!uid) return "an unknown user";
  if (*uid == 0) return "the superuser";
  // For "1000" this gives "user 1000", followed by the login name in parentheses when the user
  // database knows it.
  std::string text = "user " + std::to_string(*uid);
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    text += " (" + std::string(found->pw_name) + ")";
  }
  return text;
}

}  // namespace vmr::rpc
