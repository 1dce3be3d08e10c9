// The logins of this process's sessions to this machine's own server, and what each
// may do. A local session runs the array-service client library directly, yet it is
// guarded as the command server guards a remote console's: a login as "CEHED" may
// read; a change needs the read-write privilege, which only the access password
// gives (rmSetReadWritePrivilege, or a login as "SUPERUSER" with it). Until then
// every change answers 0x30012, the remote server's "privilege too low".
//
// Each login gets a handle of its own, which the console copies into every request
// block; a handle the library did not give, or one logged out, may do nothing but
// read. Used from one thread at a time, as the library is.
#pragma once

#include <cstdint>
#include <string>

namespace vmr::vxmapi::local_logins {

// A login with the console's login record (16-bit kind, 16-bit length, the text
// "USER password"): 0 and a new handle; 0x30003 or 0x30014 for a superuser whose
// password fails the check; 0x30004 for any other user.
uint32_t Login(const uint8_t* login_record, uint32_t* handle);
void Logout(uint32_t handle);

// Records what the password check answered for the login: status 0 grants it the
// read-write privilege. A failed check leaves what the login held before, as the
// command server does. False when the handle is no login of this process.
bool Grant(uint32_t handle, uint32_t check_status);

// Drops the login's read-write privilege, as the command server does for a session
// that asks for read-only privilege: 0; 0x30002 when the handle is no login of this
// process or its login holds no read-write privilege to drop.
uint32_t DropPrivilege(uint32_t handle);

// 0 when the login may run the service command `code`: every login may read, only a
// privileged one change; else 0x30012.
uint32_t MayRun(uint32_t handle, uint32_t code);
// True when the login holds the read-write privilege.
bool Privileged(uint32_t handle);

// Forgets every login (at termination).
void ForgetAll();

}  // namespace vmr::vxmapi::local_logins
