#include "console/monitor/settings/dialogs/password_rules.h"

#include <cstring>

#include "console/core/model/element_key.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_password.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "rpc/server/password_file.h"

namespace vmr::console {

namespace {

// The limit counts bytes, as the password file and every server do.
bool TooLong(const std::string& password) { return password.size() > kLocalPasswordMax; }

PasswordOutcome Refuse(uint32_t message) {
  PasswordOutcome o;
  o.message = message;
  o.clear_new = true;
  o.focus = PasswordFocus::kNew;
  return o;
}

// The old-password field's text cannot be a password: the field is to be corrected.
PasswordOutcome RefuseOld(uint32_t message) {
  PasswordOutcome o;
  o.message = message;
  o.focus = PasswordFocus::kOld;
  return o;
}

// What the rule of every writer of the password says of a new one, as a message
// (0: it may be set).
uint32_t RuleMessage(const std::string& password) {
  if (TooLong(password)) return kSsPasswordTooLong;
  return rpc::CheckNewPassword(password) == 0 ? 0u : static_cast<uint32_t>(kSsPasswordBlank);
}

}  // namespace

PasswordOutcome RemoteSetAccessPassword(const PasswordFields& f, const PasswordChange& send) {
  if (TooLong(f.new_password) || TooLong(f.old_password)) return Refuse(kSsPasswordTooLong);
  if (f.new_password != f.confirmation) return Refuse(kSsPasswordsDiffer);
  if (uint32_t message = RuleMessage(f.new_password)) return Refuse(message);
  if (!send(f.old_password, f.new_password)) return Refuse(kSsPasswordNotSet);
  PasswordOutcome o;
  o.message = kSsPasswordChanged;
  o.result = 1;
  return o;
}

PasswordOutcome LocalSetAccessPassword(const PasswordFields& f, const LocalAccessPassword& file) {
  if (TooLong(f.old_password)) return RefuseOld(kSsPasswordTooLong);
  // The check of the old password and the writes are one turn of every writer of the
  // file: of two changes from the same old password, the second finds it gone.
  const auto turn = file.Turn();
  if (!turn->held()) return Refuse(kSsPasswordNotSet);
  std::string stored;
  if (!file.Exists() && !f.old_password.empty()) {
    // The first OK defines the password: the old-password field's text, which the
    // rule of every password must take (a blank, say, is refused with the reason).
    if (uint32_t message = RuleMessage(f.old_password)) return RefuseOld(message);
    if (file.Write(f.old_password) != 0) {
      PasswordOutcome o;
      o.result = 2;
      return o;
    }
  }
  // With no file and an empty old-password field nothing is defined yet: the new
  // password is the first one (an empty password is never written).
  if (file.Exists() && file.Read(&stored) != 0) {
    PasswordOutcome o;
    o.message = kSsPasswordFileCorrupted;
    o.result = 2;
    return o;
  }
  if (stored != f.old_password) {
    PasswordOutcome o;
    o.message = kSsPasswordsDiffer;
    o.focus = PasswordFocus::kOld;
    return o;
  }
  if (TooLong(f.new_password)) return Refuse(kSsPasswordTooLong);
  if (f.new_password != f.confirmation) return Refuse(kSsPasswordsDiffer);
  // An empty password grants nothing, and one with a blank could never be given at
  // logon: both are refused with the reason.
  if (uint32_t message = RuleMessage(f.new_password)) return Refuse(message);
  if (file.Write(f.new_password) != 0) return Refuse(kSsPasswordNotSet);
  PasswordOutcome o;
  o.message = kSsPasswordChanged;
  o.result = 1;
  return o;
}

bool SendChangePassword(const RElementKey& server, const std::string& old_password,
                        const std::string& new_password) {
  if (!theDataStore) return false;
  ChangePasswordRequest request{};
  std::strncpy(request.old_password, old_password.c_str(), sizeof request.old_password - 1);
  std::strncpy(request.new_password, new_password.c_str(), sizeof request.new_password - 1);
  return theDataStore->SubmitCommand(server, CMD_CHANGE_PASSWORD, request);
}

bool LocalLogonPrompt::Prompt(std::string& user, std::string& password, RSystemElement& server) {
  user.clear();
  password.clear();
  if (!file_.Exists()) {
    screen_->ShowMessage(std::string(SettingsString(kSsNoPasswordDefined)));
    return false;
  }
  std::string typed;
  if (!screen_->AskPassword(server, &typed)) return false;
  user = kLocalLogonUser;
  password = typed;
  return true;
}

uint32_t CheckAddServer(const std::string& name, const std::string& description) {
  if (name.empty()) return kSsServerNameMissing;
  if (name.size() > kServerFieldMax || description.size() > kServerFieldMax) return kSsTextTooLong;
  return 0;
}

std::string AddServerMessage(uint32_t id) {
  return id == kSsTextTooLong ? FormatString(id, static_cast<int>(kServerFieldMax))
                              : std::string(SettingsString(id));
}

}  // namespace vmr::console
