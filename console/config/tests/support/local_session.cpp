/*
 * Runs a console session against this host's own arraysvc for the configuration tests. The
 * constructor builds the service from quiet options, optionally pointing it at a copy of a given
 * configuration kept in the temporary root. Start() then works in a fixed order: it checks that
 * the service runs, opens the data store in the root's console folder, binds the API, writes the
 * access password file and adds this host as a server. Start() answers an empty string when every
 * step succeeds, else the text of the first step that failed. The prompt classes answer SUPERUSER
 * only after the server has accepted the password for read-write privilege.
 */
#include "console/config/tests/support/local_session.h"

#include <unistd.h>

#include "api/service_records.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "platform/machine_root.h"
#include "rpc/server/password_file.h"

namespace vmr::console::config::test_support {

// Privilege is requested with the access password first; only when the server accepts it are the
// user and password filled in and true answered.
bool AnyPassword::Prompt(std::string& user, std::string& password, RSystemElement& server) {
  // As the password dialog's OK: the password is tried on the server's open session.
  if (server.SetReadWritePrivilege(kAccessPassword) != 0) return false;
  user = "SUPERUSER";
  password = kAccessPassword;
  return true;
}

// Works as AnyPassword does, with the password given at construction.
bool TypedPassword::Prompt(std::string& user, std::string& password, RSystemElement& server) {
  if (server.SetReadWritePrivilege(password_) != 0) return false;
  user = "SUPERUSER";
  password = password_;
  return true;
}

// Records text and kind before calling while_open, so a hook already sees the question listed; the
// fixed answer is then returned.
UserAnswer ScriptedQuestions::Ask(const std::string& text, int kind) {
  asked.push_back(text);
  kinds.push_back(kind);
  if (while_open) while_open(text);
  return answer;
}

LocalSession::LocalSession(const std::filesystem::path& config) : svc_(CopyInto(root_.path(), config)) {}

vmr::testing::ArraySvcProcess::Options LocalSession::CopyInto(const std::filesystem::path& root,
                                                              const std::filesystem::path& config) {
  vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
  options.config = root / "arraysvc.json";
  std::error_code error;
  // The error overload keeps a failed copy from throwing; Start() then reports that the service
  // did not start.
  std::filesystem::copy_file(config, options.config, std::filesystem::copy_options::overwrite_existing, error);
  // A copy that failed leaves no file: the service then does not start, and Start() says so.
  return options;
}

LocalSession::~LocalSession() {
  // open_ is set only once Start() opened the store, so a session never started closes nothing.
  if (open_) RDataStore::Close();
}

// The zeroed buffer and the size one short keep the last byte zero, so a cut name is still
// terminated.
std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

std::string LocalSession::Start() {
  if (!svc_.running()) return "arraysvc did not start";
  folder_ = root_.path() / "console";
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return "cannot make " + folder_.string() + ": " + error.message();
  StoreOptions o;
  o.folder = folder_;
  RDataStore::Open("VMR.DAT", o);
  // Set right after opening, before the steps that can fail, so the destructor closes the store
  // after any later failure.
  open_ = true;
  if (const uint32_t status = theDataStore->BindApi(); status != 0)
    return "binding the service's API failed with " + std::to_string(status);
  // This machine's changes need its access password, as the set-up's step sets it.
  const auto file =
      rpc::PasswordFilePath((platform::MachineRoot() / std::string(api::kServiceDirName)).string());
  // kAccessPassword is the same password prompt_ answers with, so its privilege request succeeds.
  if (!rpc::WritePasswordFile(file, kAccessPassword)) return "cannot set the access password in " + file.string();
  theDataStore->LoginPrompt().SetCallback(&prompt_);
  RSystemElement e;
  e.SetName(HostName());
  if (theDataStore->Perform(kTypeSystem, kOpAddServer, &e) != 1) return "adding this host failed";
  if (!Server()) return "this host is not in the server list";
  return std::string();
}

RSystemElement* LocalSession::Server() const {
  // Answers null until the store is open, as before Start().
  return open_ && theDataStore ? theDataStore->Systems()->FindByName(HostName()) : nullptr;
}

RUIData* ObjectOf(const CScDoc& doc, DocKind kind, int32_t element) {
  // The key pairs the document's system with the element number.
  return doc.List(kind).FindByKey(RElementKey(doc.ServerKey().System(), element));
}

RUIArray* ArrayNamed(const CScDoc& doc, const std::string& name) {
  for (const auto& o : doc.List(kDocArrays).Objects())
    if (RUIArray* a = o->As<RUIArray>(); a && a->Name() == name) return a;
  return nullptr;
}

}  // namespace vmr::console::config::test_support
