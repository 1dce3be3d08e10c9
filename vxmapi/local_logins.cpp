/*
 * Keeps a process-wide table from handle to login. Login parses the console's login record, checks
 * a superuser's password and adds an entry; Logout and ForgetAll remove entries. Grant and
 * DropPrivilege set and clear a login's read-write flag, and MayRun lets read-level commands
 * through for any handle but others only for a privileged one. Every access except ForgetAll holds
 * the one mutex.
 */
#include "vxmapi/local_logins.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/bytes.h"
#include "rpc/server/password_file.h"
#include "rpc/wire/command_levels.h"
#include "rpc/wire/tconf_protocol.h"
#include "vxmapi/own_password.h"
#include "vxmapi/vxmapi.h"

namespace vmr::vxmapi::local_logins {
namespace {

constexpr size_t kLoginLength = 2;
constexpr size_t kLoginText = 4;
// The text area is whatever the record holds after its 4-byte header of kind and length.
constexpr size_t kLoginTextSize = VXM_LOGIN_RECORD_SIZE - kLoginText;

struct Login {
  bool privileged = false;
};

// The logins are asked from whatever thread calls the library.
std::mutex& LoginsMutex() {
  static auto* const mutex = new std::mutex();
  return *mutex;
}

// Outlives the library's users at exit. Used under LoginsMutex().
std::map<uint32_t, Login>& Logins() {
  static auto* const logins = new std::map<uint32_t, Login>();
  return *logins;
}

// Handles are never 0 (what the console passes without a login) and not reused
// while a login holds one.
uint32_t NextHandle() {
  // Counts up and wraps: after 0xffffffff the increment gives 0, which is skipped, and so is any
  // handle still in the table.
  static uint32_t last = 0;
  do {
    ++last;
  } while (last == 0 || Logins().count(last) != 0);
  return last;
}

}  // namespace

uint32_t Login(const uint8_t* login_record, uint32_t* handle) {
  // The stated length is capped at the text area, so a record that claims more is never read past
  // its end.
  const size_t length = std::min<size_t>(platform::LoadU16(login_record + kLoginLength), kLoginTextSize);
  std::string text = platform::LoadText(login_record + kLoginText, kLoginTextSize);
  if (text.size() > length) text.resize(length);
  std::string user, password;
  rpc::SplitLoginText(text, &user, &password);
  // The text held the password, so the copy is zeroed once it has been split.
  std::fill(text.begin(), text.end(), '\0');
  struct Login login;
  if (user == rpc::kUserSuperuser) {
    const uint32_t status = CheckOwnPassword(password.c_str());
    std::fill(password.begin(), password.end(), '\0');
    if (status != 0) return status;
    login.privileged = true;
  } else if (user != rpc::kUserCehed) {
    return rpc::kStatusUnknownUser;
  }
  // Held across picking and storing the handle, so two threads cannot be given the same one.
  std::lock_guard lock(LoginsMutex());
  *handle = NextHandle();
  Logins()[*handle] = login;
  return 0;
}

void Logout(uint32_t handle) {
  std::lock_guard lock(LoginsMutex());
  Logins().erase(handle);
}

bool Grant(uint32_t handle, uint32_t check_status) {
  std::lock_guard lock(LoginsMutex());
  auto it = Logins().find(handle);
  if (it == Logins().end()) return false;
  // A nonzero check status leaves the flag as it was.
  if (check_status == 0) it->second.privileged = true;
  return true;
}

uint32_t DropPrivilege(uint32_t handle) {
  std::lock_guard lock(LoginsMutex());
  auto it = Logins().find(handle);
  if (it == Logins().end() || !it->second.privileged) return rpc::kStatusSessionUnknown;
  it->second.privileged = false;
  return 0;
}

bool Privileged(uint32_t handle) {
  std::lock_guard lock(LoginsMutex());
  auto it = Logins().find(handle);
  return it != Logins().end() && it->second.privileged;
}

uint32_t MayRun(uint32_t handle, uint32_t code) {
  // Read-level commands pass without looking the handle up.
  if (rpc::RequiredLevel(code) == rpc::kLevelRead || Privileged(handle)) return 0;
  return rpc::kStatusPrivilegeTooLow;
}

void ForgetAll() { Logins().clear(); }

}  // namespace vmr::vxmapi::local_logins
