// The access password of this machine's own server, for the full console's local
// sessions. This machine's command server keeps it in "vxmgr.scn" in the array
// service's directory (which the service answers) and checks every logon against
// it; a local session is checked against the same file with the same check, so
// this machine's arrays are guarded the same way under every name of the machine,
// whether the command server runs or not.
//
// Fails closed: a file that is missing, damaged or not readable by this process
// grants nothing, and the answer says so (0x30014) rather than "wrong password".
#pragma once

#include <cstdint>
#include <string>

namespace vmr::vxmapi {

// 0 when `password` is this machine's access password; 0x30003 for another one
// (an empty or missing one included); 0x30014 when no password can be checked;
// 0xa0008 when the array service does not answer.
uint32_t CheckOwnPassword(const char* password);

// The password that the last check (or change) of this process found right, for
// the calls that must give it to this machine's command server; false when the
// last check failed or none was made. ForgetOwnPassword wipes it (at termination).
bool VerifiedOwnPassword(std::string* password);
void ForgetOwnPassword();

// Replaces the password once the old one has been checked, in the turn every writer
// of the file takes: 0; the check's statuses for the old password (also for the
// second of two changes from the same old password); for the new one 0x30003 (too
// long), 0x30018 (empty or with a blank) or 0x30014 (the file cannot be replaced).
// The file is replaced atomically, mode 0600, as the command server replaces it.
uint32_t ChangeOwnPassword(const char* old_password, const char* new_password);

}  // namespace vmr::vxmapi
