// A console session on this host's own arraysvc, as the configuration tests need it:
// a fresh machine root, a real arraysvc serving its shipped configuration (its clock
// started at ArraySvcProcess::kQuietClockStart), the data store opened in the root's
// "console" folder (through libvxmapi.so), the machine's access password set to
// kAccessPassword, and this host added as a server whose password prompts all answer
// it.
//
// What a caller may rely on: make one per test (a gtest member, or a unique_ptr made
// in a QtTest init()) and call Start() once; it answers an empty text when the
// session is ready, else what failed. While it lives, `theDataStore` is open and
// Server() is this host's entry. The destructor closes the data store, then stops
// the service and removes the root. Not thread-safe (it changes the environment).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/core/model/element_classes.h"
#include "console/core/sessions/login_prompt.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::console {
class RSystemElement;
}

namespace vmr::console::config::test_support {

inline constexpr const char* kAccessPassword = "secret";

// The administrator answers every password prompt with the access password, which
// the prompt tries on the server as the password dialog does.
class AnyPassword : public PasswordPromptPort {
 public:
  bool Prompt(std::string& user, std::string& password, RSystemElement&) override;
};

// The password dialog with `password` typed: its OK tests it on the server, which
// gives the open session read-write privilege; a password the server refuses cancels.
class TypedPassword : public PasswordPromptPort {
 public:
  explicit TypedPassword(std::string password) : password_(std::move(password)) {}
  bool Prompt(std::string& user, std::string& password, RSystemElement& server) override;

 private:
  std::string password_;
};

// This host's name, as the session adds it to the server list.
std::string HostName();

// Answers every question of the console's question box (objects/ui_data.h) as told
// and keeps what was asked or shown, in order.
class ScriptedQuestions : public QuestionPort {
 public:
  UserAnswer Ask(const std::string& text, int kind) override;
  UserAnswer answer = UserAnswer::kYes;
  std::vector<std::string> asked;
  std::vector<int> kinds;  // beside `asked`: the box's kind (ui_data.h)
  // Runs while each question is open, as the box's own event loop would run timers.
  std::function<void(const std::string& text)> while_open;
};

class LocalSession {
 public:
  LocalSession() = default;
  // The service serves a copy of `config` (in the root) instead of the default one.
  explicit LocalSession(const std::filesystem::path& config);
  ~LocalSession();
  LocalSession(const LocalSession&) = delete;
  LocalSession& operator=(const LocalSession&) = delete;

  // Opens the data store and adds this host; empty when ready, else what failed.
  std::string Start();

  // This host's server entry (null before Start()).
  RSystemElement* Server() const;
  const std::filesystem::path& Root() const { return root_.path(); }
  // The console's folder (server list and defaults) inside the root.
  const std::filesystem::path& Folder() const { return folder_; }
  vmr::testing::ArraySvcProcess& Service() { return svc_; }

 private:
  // Copies `config` into `root` and answers the service's options for the copy.
  static vmr::testing::ArraySvcProcess::Options CopyInto(const std::filesystem::path& root,
                                                        const std::filesystem::path& config);

  vmr::testing::TempRoot root_;
  // Started at a quiet moment: the shipped configuration's scheduled jobs (a weekly
  // verify of "DATA") would otherwise grey commands out when a test "advance"s into them.
  vmr::testing::ArraySvcProcess svc_{vmr::testing::ArraySvcProcess::Quiet()};
  ElementClassRegistry classes_;
  AnyPassword prompt_;
  std::filesystem::path folder_;
  bool open_ = false;
};

// The document's object of `kind` for the service's element number, or null; not
// refreshed.
RUIData* ObjectOf(const CScDoc& doc, DocKind kind, int32_t element);
// The document's array named `name`, or null; not refreshed.
RUIArray* ArrayNamed(const CScDoc& doc, const std::string& name);

}  // namespace vmr::console::config::test_support
