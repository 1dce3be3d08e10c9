// The Set Access Password dialog's rules, for a server reached through its command
// server (the change goes as one console command) and for the local-only console
// (the password file in the service's directory); the local console's logon prompt;
// and the Add Server dialog's checks.
//
// What a caller may rely on: every password the dialog would store or send is at
// most 31 bytes (old, first and new alike; longer ones are answered that the password
// is too long), and a new or first password is one the rule of every writer takes (an
// empty one, or one with a blank, is refused with that reason); the outcome says which
// message to show, whether the dialog closes and with which result, which fields to
// empty and where the focus goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/core/sessions/login_prompt.h"

namespace vmr::console {

class LocalAccessPassword;
class RElementKey;

enum class PasswordFocus { kNone, kOld, kNew };

struct PasswordOutcome {
  uint32_t message = 0;  // 0: none
  int result = 0;        // 0 the dialog stays open; 1 closes with OK; 2 closes (file failure)
  bool clear_new = false;
  PasswordFocus focus = PasswordFocus::kNone;
};

struct PasswordFields {
  std::string old_password, new_password, confirmation;
};

// Sends the change to the server; true when it answered 0.
using PasswordChange = std::function<bool(const std::string& old_password,
                                          const std::string& new_password)>;

PasswordOutcome RemoteSetAccessPassword(const PasswordFields& f, const PasswordChange& send);
PasswordOutcome LocalSetAccessPassword(const PasswordFields& f, const LocalAccessPassword& file);
// Console command 27 on `server` through the data store.
bool SendChangePassword(const RElementKey& server, const std::string& old_password,
                        const std::string& new_password);

// What the local logon prompt needs from the screen.
class LogonScreen {
 public:
  virtual ~LogonScreen() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // The password dialog; false when cancelled.
  virtual bool AskPassword(RSystemElement& server, std::string* password) = 0;
};

// The local-only console's answer when a command needs the access password.
class LocalLogonPrompt : public PasswordPromptPort {
 public:
  LocalLogonPrompt(const LocalAccessPassword& file, LogonScreen* screen)
      : file_(file), screen_(screen) {}
  bool Prompt(std::string& user, std::string& password, RSystemElement& server) override;

 private:
  const LocalAccessPassword& file_;
  LogonScreen* screen_;
};

inline constexpr const char kLocalLogonUser[] = "SUPERUSER";

// Add Server: 0 or the message id, for a name and a description as typed.
inline constexpr size_t kServerFieldMax = 60;
uint32_t CheckAddServer(const std::string& name, const std::string& description);
std::string AddServerMessage(uint32_t id);

}  // namespace vmr::console
