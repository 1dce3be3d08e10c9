// The login prompt holder: a name kept in the server-list file, the last user name
// and password given, and the prompt port through which the console asks the
// administrator for a server's password (the screen implements it; tests script it).
#pragma once

#include <string>

namespace vmr::console {

class RSystemElement;

// Asks for a password for `server`. Answers true with the user name and the typed
// password, or false (both strings empty) when the administrator cancelled.
class PasswordPromptPort {
 public:
  virtual ~PasswordPromptPort() = default;
  virtual bool Prompt(std::string& user, std::string& password, RSystemElement& server) = 0;
};

class RLoginPrompt {
 public:
  // Installs the port (not owned) and answers the previous one.
  PasswordPromptPort* SetCallback(PasswordPromptPort* port);
  // 0 without a port or when it refused; else 1, keeping the answer. `user` and
  // `password` receive what the port answered either way.
  int Prompt(std::string& user, std::string& password, RSystemElement& server);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& LastUser() const { return user_; }

 private:
  std::string name_;
  std::string user_;
  std::string password_;
  PasswordPromptPort* port_ = nullptr;
};

}  // namespace vmr::console
