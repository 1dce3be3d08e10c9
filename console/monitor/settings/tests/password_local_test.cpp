// The local-only console's access password: the dialog's rules on the password file
// in the service's directory, the logon prompt, and the privilege check a real
// arraysvc's console makes with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "api/service_records.h"
#include "api/vxm_client.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_entry_points.h"
#include "console/core/sessions/local_password.h"
#include "console/monitor/settings/dialogs/password_rules.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "platform/machine_root.h"
#include "rpc/server/password_file.h"
#include "testing/arraysvc_process.h"
#include "testing/damaged_file.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

// k31 and k32 sit on either side of the length limit: 31 bytes is accepted and 32 is refused, for
// new, old and first passwords alike.
const std::string k31(31, 'p');
const std::string k32(32, 'q');
// Sixteen letters of two bytes each in UTF-8: 32 bytes, over the limit.
std::string TwoByteLetters(size_t n) {
  // Appends n copies of one two-byte UTF-8 sequence, so the result is n characters but 2n bytes
  // long.
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\xc3\xa9";
  return s;
}
// Sixteen characters is far below 31, yet this text is refused as too long, which shows the limit
// is counted in bytes.
const std::string k16TwoByte = TwoByteLetters(16);

// Each case runs the dialog's rule once and checks three things: the message id, the result (1 for
// a change, 0 for every refusal here) and what the file holds afterwards.
TEST(LocalAccessPasswordTest, DialogRulesOnThePasswordFile) {
  struct Case {
    const char* what;
    std::string existing;  // "-" for no file
    // Given in the order old, new, confirmation. With no file, the old field alone can define the
    // first password, which is then changed to the new one; the first case stores "next" this way.
    PasswordFields fields;
    uint32_t message;
    int result;
    std::string stored_after;  // "-" for no file
  } cases[] = {
      {"first password defined by the old field, then changed", "-", {"first", "next", "next"},
       kSsPasswordChanged, 1, "next"},
      {"an empty first password is never written", "-", {"", "", ""}, kSsPasswordBlank, 0, "-"},
      {"a first password given only in the new fields", "-", {"", "first", "first"},
       kSsPasswordChanged, 1, "first"},
      {"31 characters accepted", "old", {"old", k31, k31}, kSsPasswordChanged, 1, k31},
      {"32 characters refused", "old", {"old", k32, k32}, kSsPasswordTooLong, 0, "old"},
      {"a first password of 32 characters is not stored", "-", {k32, "a", "a"}, kSsPasswordTooLong,
       0, "-"},
      {"an old password of 32 characters", "old", {k32, "a", "a"}, kSsPasswordTooLong, 0, "old"},
      {"32 bytes of 16 two-byte letters", "old", {"old", k16TwoByte, k16TwoByte},
       kSsPasswordTooLong, 0, "old"},
      {"mismatched confirmation", "old", {"old", "new1", "new2"}, kSsPasswordsDiffer, 0, "old"},
      {"wrong old password", "old", {"olD", "new", "new"}, kSsPasswordsDiffer, 0, "old"},
      {"an empty new password grants nothing and is refused", "old", {"old", "", ""},
       kSsPasswordBlank, 0, "old"},
      {"a new password with a blank is refused", "old", {"old", "a b", "a b"}, kSsPasswordBlank,
       0, "old"},
      // The dialog stays open and says why; nothing is written.
      {"a first password with a blank is not stored", "-", {"a b", "x", "x"}, kSsPasswordBlank, 0,
       "-"},
      {"a first password that is a blank is not stored", "-", {" ", "x", "x"}, kSsPasswordBlank, 0,
       "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh temporary root for each case, so no password file carries over from one case to the
    // next.
    vmr::testing::TempRoot root;
    // The object is built before its directory exists. The directory is created on the next line
    // so that the setup Write has a place to go.
    LocalAccessPassword file(root.path() / "vmrsvc" / "vxmgr.scn");
    std::filesystem::create_directories(root.path() / "vmrsvc");
    if (c.existing != "-") {
      // Write, Read and Check share one status convention: 0 means success.
      ASSERT_EQ(file.Write(c.existing), 0u);
    }
    PasswordOutcome o = LocalSetAccessPassword(c.fields, file);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.result, c.result);
    // Cases that must leave no file stop here, because Read and Check on a missing file only
    // report kStatusPasswordFile.
    if (c.stored_after == "-") {
      EXPECT_FALSE(file.Exists());
      continue;
    }
    std::string stored;
    ASSERT_EQ(file.Read(&stored), 0u);
    EXPECT_EQ(stored, c.stored_after);
    // Check returns 0 only for the exact stored text, so this also confirms the stored password
    // works for logon.
    EXPECT_EQ(file.Check(c.stored_after), 0u);
    // Every case that leaves a file also checks its mode is owner read/write only (0600),
    // including cases where a refusal left the old file untouched.
    struct stat st{};
    ASSERT_EQ(::stat(file.File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// The dialog checks the old password and writes the new one in the turn every
// writer of the file takes: while another writer holds it, nothing is changed.
TEST(LocalAccessPasswordTest, TheDialogWritesOnlyInTheWritersTurn) {
  vmr::testing::TempRoot root;
  LocalAccessPassword file(root.path() / "vxmgr.scn");
  ASSERT_EQ(file.Write("old"), 0u);
  {
    // Holding a PasswordFileTurn on the same path acts as another writer. While it is held, the
    // dialog reports kSsPasswordNotSet and leaves "old" in place.
    const rpc::PasswordFileTurn other_writer(file.File());
    ASSERT_TRUE(other_writer.held());
    const PasswordOutcome o = LocalSetAccessPassword({"old", "new", "new"}, file);
    EXPECT_EQ(o.message, kSsPasswordNotSet);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(file.Check("old"), 0u);
  }
  // Once the turn is released at the end of the block, the identical change goes through.
  EXPECT_EQ(LocalSetAccessPassword({"old", "new", "new"}, file).message, kSsPasswordChanged);
  // The second of two changes from the same old password finds it gone.
  EXPECT_EQ(LocalSetAccessPassword({"old", "other", "other"}, file).message, kSsPasswordsDiffer);
  // The refused second change got kSsPasswordsDiffer, the same message as a wrong old password,
  // and "new" survives it.
  EXPECT_EQ(file.Check("new"), 0u);
}

// Read and Check report kStatusPasswordFile both for a missing file and for a file whose text
// exceeds the limit.
TEST(LocalAccessPasswordTest, ReadingIsBoundedAndRefusesLongTexts) {
  vmr::testing::TempRoot root;
  const auto path = root.path() / "vxmgr.scn";
  LocalAccessPassword file(path);
  std::string out;
  EXPECT_EQ(file.Read(&out), kStatusPasswordFile);  // no file
  EXPECT_EQ(file.Check("x"), kStatusPasswordFile);
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    // Writes a single CRLF-terminated line whose text after the comma is 40 characters, well over
    // the 31-byte limit.
    std::fprintf(f, "12,%s\r\n", std::string(40, 'A').c_str());
    std::fclose(f);
  }
  EXPECT_EQ(file.Read(&out), kStatusPasswordFile);
  EXPECT_EQ(file.Check(std::string(40, 'A')), kStatusPasswordFile);
  // The dialog turns an unreadable file into kSsPasswordFileCorrupted with result 2. That is
  // distinct from the 0 of ordinary refusals.
  PasswordOutcome o = LocalSetAccessPassword({"x", "y", "y"}, file);
  EXPECT_EQ(o.message, kSsPasswordFileCorrupted);
  EXPECT_EQ(o.result, 2);
  // Write replaces the over-long content whole, and the file is usable again.
  ASSERT_EQ(file.Write("right"), 0u);
  EXPECT_EQ(file.Check("right"), 0u);
  // The comparison is case-sensitive. A wrong password gets kStatusWrongLocalPassword, not the
  // file error.
  EXPECT_EQ(file.Check("Right"), kStatusWrongLocalPassword);
  // Write itself refuses 32 bytes, independent of the dialog's own length check.
  EXPECT_EQ(file.Write(k32), kStatusPasswordFile);
}

// Records every message shown and every password request, answering each request with typed and
// accept so both prompt outcomes can be driven.
class ScriptedScreen : public LogonScreen {
 public:
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  bool AskPassword(RSystemElement&, std::string* password) override {
    ++asked;
    *password = typed;
    return accept;
  }
  std::vector<std::string> shown;
  int asked = 0;
  bool accept = true;
  std::string typed = "pw";
};

TEST(LocalAccessPasswordTest, LogonPromptWithoutAndWithAPasswordFile) {
  vmr::testing::TempRoot root;
  LocalAccessPassword file(root.path() / "vxmgr.scn");
  ScriptedScreen screen;
  LocalLogonPrompt prompt(file, &screen);
  RSystemElement server;
  std::string user = "x", password = "y";
  // Without a password file, Prompt shows kSsNoPasswordDefined once and never asks for a password.
  // It also empties user and password, which were set to "x" and "y" beforehand, and returns
  // false.
  EXPECT_FALSE(prompt.Prompt(user, password, server));
  ASSERT_EQ(screen.shown.size(), 1u);
  EXPECT_EQ(screen.shown[0], SettingsString(kSsNoPasswordDefined));
  EXPECT_EQ(screen.asked, 0);
  EXPECT_TRUE(user.empty() && password.empty());
  ASSERT_EQ(file.Write("pw"), 0u);
  // With a file present, an accepted prompt returns true with the fixed user "SUPERUSER" and the
  // password the screen typed.
  EXPECT_TRUE(prompt.Prompt(user, password, server));
  EXPECT_EQ(user, "SUPERUSER");
  EXPECT_EQ(password, "pw");
  screen.accept = false;
  // A refused prompt empties both outputs again, even though the previous call had filled them.
  EXPECT_FALSE(prompt.Prompt(user, password, server));
  EXPECT_TRUE(user.empty() && password.empty());
}

// Runs against a real arraysvc process and a local-only store. The privilege check on the added
// server reads the password file in the service directory under the machine root.
TEST(LocalAccessPasswordTest, ThePrivilegeCheckOfTheLocalConsoleReadsTheServiceFile) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess svc;
  ASSERT_TRUE(svc.running());
  ElementClassRegistry classes;
  StoreOptions options;
  options.folder = root.path().string();
  options.local_only = true;
  // The store lives in the temporary folder and is bound to the local entry points before the API
  // is initialized and the server is added.
  ASSERT_EQ(RDataStore::Open("VMRLOCAL.DAT", options), 0u);
  theDataStore->SetApi(&LocalEntryPoints());
  ASSERT_EQ(InitializeApi(LocalEntryPoints(), kLocalConsoleInitFlags), 0u);
  RSystemElement e;
  e.SetName("local");
  // Perform returns 1 when the server is added, after which it can be found by name.
  ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
  RSystemElement* s = theDataStore->Systems()->FindByName("local");
  ASSERT_TRUE(s);
  const auto path = LocalAccessPassword::ServiceFile();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, platform::MachineRoot() / std::string(api::kServiceDirName) / "vxmgr.scn");
  // Before any password file exists, every privilege request fails with the file status.
  EXPECT_EQ(s->SetReadWritePrivilege("anything"), kStatusPasswordFile);
  // The server-side writer produces the file that LocalAccessPassword reads, so both sides use one
  // format.
  ASSERT_TRUE(rpc::WritePasswordFile(path, "Local7"));
  EXPECT_EQ(s->SetReadWritePrivilege("Local7"), 0u);
  EXPECT_EQ(s->SetReadWritePrivilege("local7"), kStatusWrongLocalPassword);
  // A password file that is not one whole line grants nothing, whatever is given.
  const std::string sound = vmr::testing::FileBytes(path);
  // Each entry pairs a trace name with a step that damages the file. form and raw are captured by
  // copy because the loop variables end with each iteration, while path and sound are captured by
  // reference and outlive every call.
  std::vector<std::pair<std::string, std::function<void()>>> damaged;
  for (const auto& form : vmr::testing::DamagedForms()) {
    damaged.push_back({form.name, [&, form] { vmr::testing::MakeDamaged(path, form.damage, sound); }});
  }
  // Digits without a comma, digits with only a comma, the same with CRLF, and the sound file cut
  // short by its last two bytes.
  const std::string lines[] = {"4711", "4711,", "4711,\r\n", sound.substr(0, sound.size() - 2)};
  for (const std::string& raw : lines) {
    damaged.push_back({raw, [&, raw] { vmr::testing::PutFile(path, raw); }});
  }
  for (const auto& [what, make] : damaged) {
    SCOPED_TRACE(what);
    make();
    // Both an empty and the right password get the file error, so a damaged file grants nothing.
    EXPECT_EQ(s->SetReadWritePrivilege(""), kStatusPasswordFile);
    EXPECT_EQ(s->SetReadWritePrivilege("Local7"), kStatusPasswordFile);
  }
  // The sound bytes are restored before the dialog runs, otherwise it would meet the last damaged
  // form.
  vmr::testing::PutFile(path, sound);
  // The dialog changes it through the same file.
  PasswordOutcome o = LocalSetAccessPassword({"Local7", "Next8", "Next8"}, LocalAccessPassword(path));
  // The dialog wrote through the same service path, so the console's check now accepts the new
  // password.
  EXPECT_EQ(o.message, kSsPasswordChanged);
  EXPECT_EQ(s->SetReadWritePrivilege("Next8"), 0u);
  // The store is closed and the API terminated so no open store or API state remains after this
  // test.
  RDataStore::Close();
  api::vxmApiTerminate();
}

}  // namespace
}  // namespace vmr::console
