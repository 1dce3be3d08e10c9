// A console that holds its session to a server (a job's progress, a dialog left open)
// while the server's command server gives the slot away: a session unused past its
// time-out loses its slot once a logon finds no other. The console's next call meets
// a server that no longer knows the session (0x30002); it logs on again and repeats
// the call, and the administrator hears of no lost connection. The server is
// 127.0.0.2, this machine reached as another one, so every call goes through
// libvxmapi.so, cmdrelay and cmdserver.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "api/service_records.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "console/core/tests/store_fixture.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "rpc/server/password_file.h"
#include "rpc/server/session_table.h"
#include "rpc/station/tconf_client.h"
#include "rpc/tests/relayed_command_server.h"
#include "rpc/tests/rpc_test_support.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

constexpr const char* kServer = "127.0.0.2";
constexpr const char* kPassword = "Secret7";
// Where the session record carries the relay's word for the server, which the
// command server knows the session by, together with the logon's key.
constexpr size_t kRecordIdentity = 64;

// The session the console logged on last, as the command server knows it.
rpc::CallerSession g_console_session;
decltype(&::rmServerLogin) g_real_login = nullptr;

uint32_t RecordingLogin(VxmSessionRecord session, uint32_t* handle, const uint8_t* login) {
  const uint32_t status = g_real_login(session, handle, login);
  if (status == 0) {
    g_console_session = rpc::test::Caller(kServer, platform::LoadU32(session.bytes + kRecordIdentity),
                                          *handle);
  }
  return status;
}

// The password dialog: while it is open, `while_open` runs; then it tests the typed
// password on the server, as the dialog's OK button does.
class SlowPrompt : public PasswordPromptPort {
 public:
  bool Prompt(std::string& user, std::string& password, RSystemElement& server) override {
    ++prompts;
    if (while_open) while_open();
    if (server.SetReadWritePrivilege(kPassword) != 0) return false;
    user = "SUPERUSER";
    password = kPassword;
    return true;
  }
  std::function<void()> while_open;
  int prompts = 0;
};

class TakenSessionTest : public vmr::testing::RpcbindTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    ::signal(SIGPIPE, SIG_IGN);
    pmap_unset(rpc::kTconfProgram, rpc::kTconfVersion);
    service_ = std::make_unique<vmr::testing::ArraySvcProcess>(vmr::testing::ArraySvcProcess::Quiet());
    ASSERT_TRUE(service_->running());
    ASSERT_TRUE(rpc::WritePasswordFile(
        rpc::PasswordFilePath((platform::MachineRoot() / std::string(api::kServiceDirName)).string()),
        kPassword));
    daemons_ = std::make_unique<rpc::test::RelayedCommandServer>();
    ASSERT_TRUE(daemons_->up);
    others_ = rpc::TconfClient::Open("127.0.0.1", std::chrono::seconds(10));
    ASSERT_TRUE(others_);

    const std::filesystem::path folder = root_.path() / "console";
    std::filesystem::create_directories(folder);
    StoreOptions o;
    o.folder = folder;
    RDataStore::Open("VMR.DAT", o);
    ASSERT_EQ(theDataStore->BindApi(), 0u);
    api_ = theDataStore->Api();
    g_real_login = api_.rmServerLogin;
    api_.rmServerLogin = RecordingLogin;
    theDataStore->SetApi(&api_);
    theDataStore->LoginPrompt().SetCallback(&prompt_);
    theDataStore->SetPasswordCacheMinutes(-1);
    RSystemElement e;
    e.SetName(kServer);
    ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
    ASSERT_NE(Server(), nullptr);
    theDataStore->Systems()->Attach(&recorder_);
  }
  void TearDown() override {
    if (theDataStore) theDataStore->Systems()->Detach(&recorder_);
    RDataStore::Close();
    others_.reset();
    daemons_.reset();
    service_.reset();
  }
  RSystemElement* Server() { return theDataStore->Systems()->FindByName(kServer); }

  uint32_t LogonOther(rpc::CallerSession* caller) {
    const uint16_t seed = 21;
    rpc::LoginText login = rpc::test::Login("SUPERUSER", kPassword, seed);
    const auto reply =
        others_->Logon(*caller, &login, seed, rpc::test::Console("10.7.0.1").Bytes(), &caller->key);
    return reply.rpc == RPC_SUCCESS ? reply.status : 0xdead;
  }

  // Other logons fill the server's table; the console's session, the only one left
  // unused past its time-out, loses its slot to the next logon; then the others
  // leave again.
  void TakeTheConsolesSlot() {
    std::vector<rpc::CallerSession> others;
    for (uint32_t i = 0;; ++i) {
      rpc::CallerSession other = rpc::test::Caller(kServer, 5000 + i);
      const uint32_t status = LogonOther(&other);
      if (status == rpc::kStatusNoFreeSession) break;
      ASSERT_EQ(status, 0u) << std::hex << status;
      others.push_back(other);
      ASSERT_LT(others.size(), rpc::SessionTable::kSlotCount) << "the table never filled";
    }
    ASSERT_TRUE(others_->ChangeLogonTimeout(g_console_session, 1).ok());
    rpc::CallerSession late = rpc::test::Caller(kServer, 9000);
    uint32_t status = rpc::kStatusNoFreeSession;
    for (int i = 0; i < 200 && status == rpc::kStatusNoFreeSession; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      status = LogonOther(&late);
    }
    ASSERT_EQ(status, 0u) << "the console's slot was not taken";
    others.push_back(late);
    for (const rpc::CallerSession& other : others) ASSERT_TRUE(others_->Logoff(other).ok());
  }

  vmr::testing::TempRoot root_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> service_;
  std::unique_ptr<rpc::test::RelayedCommandServer> daemons_;
  std::unique_ptr<rpc::TconfClient> others_;
  ElementClassRegistry classes_;
  VxmEntryPoints api_;
  SlowPrompt prompt_;
  testing::Recorder recorder_;
};

TEST_F(TakenSessionTest, TheConsoleLogsOnAgainAndRepeatsTheCall) {
  enum class Taken { kWhileHeld, kWhileAskingThePassword };
  constexpr uint32_t kPing = ~0u;  // the console's periodic check of the server
  struct Case {
    const char* what;
    uint32_t code;
    bool password_cached;
    Taken taken;
  } cases[] = {
      {"a read", CMD_GET_TIMESTAMP, false, Taken::kWhileHeld},
      {"a change with the password the console holds", CMD_RESCAN_SCSI, true, Taken::kWhileHeld},
      {"a change while the password is asked", CMD_RESCAN_SCSI, false,
       Taken::kWhileAskingThePassword},
      {"the periodic check", kPing, false, Taken::kWhileHeld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RSystemElement* server = Server();
    ASSERT_EQ(server->State(), kServerConnected);
    if (c.password_cached) {
      uint32_t word = 0;
      ASSERT_EQ(server->Execute(c.code, &word, sizeof word), 0u) << "the password was not taken";
    } else {
      server->ExpirePassword();
    }
    ASSERT_EQ(server->OpenSession(), 0u);
    const rpc::CallerSession held = g_console_session;
    prompt_.while_open = nullptr;
    if (c.taken == Taken::kWhileHeld) {
      ASSERT_NO_FATAL_FAILURE(TakeTheConsolesSlot());
    } else {
      prompt_.while_open = [this] { TakeTheConsolesSlot(); };
    }
    const size_t events_before = theDataStore->Events()->Count();
    recorder_.seen.clear();
    const int prompts_before = prompt_.prompts;
    uint32_t word = 0;
    if (c.code == kPing) {
      server->PingServer();
    } else {
      EXPECT_EQ(server->Execute(c.code, &word, sizeof word), 0u);
    }
    EXPECT_EQ(prompt_.prompts - prompts_before, c.taken == Taken::kWhileAskingThePassword ? 1 : 0);
    server = Server();
    EXPECT_EQ(server->State(), kServerConnected);
    EXPECT_EQ(recorder_.Count(kNoteShowError), 0);
    EXPECT_EQ(theDataStore->Events()->Count(), events_before) << "a lost connection was told";
    // The session goes on, as a new one, for whoever holds it.
    EXPECT_TRUE(server->HasSession());
    EXPECT_NE(g_console_session.key, held.key);
    EXPECT_EQ(server->Execute(CMD_GET_TIMESTAMP, &word, sizeof word), 0u);
    server->ReleaseSession();
    EXPECT_FALSE(server->HasSession());
  }
}

}  // namespace
}  // namespace vmr::console
