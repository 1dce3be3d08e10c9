// Who registered a program with this host's rpcbind, and whether the machine root
// admits that user. rpcbind keeps the registering caller's user with each entry
// ("superuser", or the uid in decimal; "unknown" when it could not tell) and shows it
// in its version 3/4 dump. Any local user may register any free program number, so a
// registration is only worth standing by for when its owner is one the root admits.
//
// What a caller may rely on: the dump is asked of this host's rpcbind (loopback) and
// waits at most kOwnerWait; an owner that is not a plain number or "superuser" is
// never admitted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vmr::rpc {

inline constexpr std::chrono::seconds kOwnerWait{2};

// The owner of `program` `version`'s TCP entry as rpcbind keeps it ("superuser",
// "1000", "unknown") into *owner, nullopt when there is no such entry; false when
// rpcbind did not answer the dump within kOwnerWait (nothing is known then).
bool RegistrationOwner(uint32_t program, uint32_t version, std::optional<std::string>* owner);

// The owner's uid: 0 for "superuser", the number for a decimal text; nullopt otherwise.
std::optional<uid_t> OwnerUid(const std::string& owner);

// True for the superuser, this process's own user, the machine root's owner and a
// member of the root's group (primary or supplementary, as the user database says).
bool RootAdmitsUser(uid_t uid);

// "the superuser", "user 65534 (nobody)", "an unknown user": for messages.
std::string DescribeOwner(const std::string& owner);

}  // namespace vmr::rpc
