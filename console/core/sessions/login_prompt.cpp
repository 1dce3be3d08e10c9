/*
 * Holds the prompt port and the last granted answer; Prompt clears both strings, asks the port,
 * and keeps a granted answer.
 */
#include "console/core/sessions/login_prompt.h"

namespace vmr::console {

PasswordPromptPort* RLoginPrompt::SetCallback(PasswordPromptPort* port) {
  PasswordPromptPort* old = port_;
  port_ = port;
  return old;
}

int RLoginPrompt::Prompt(std::string& user, std::string& password, RSystemElement& server) {
  user.clear();
  password.clear();
  // A refused or portless prompt leaves the previous user_ and password_ as they were.
  if (!port_ || !port_->Prompt(user, password, server)) return 0;
  user_ = user;
  password_ = password;
  return 1;
}

}  // namespace vmr::console
