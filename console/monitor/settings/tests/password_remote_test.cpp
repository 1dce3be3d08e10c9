// Set Access Password for a server reached through its command server: the console
// (its store bound to libvxmapi.so) sends the change through cmdrelay and cmdserver,
// every part a process on this machine's rpcbind, and the server's password file
// holds the result.
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>

#include <filesystem>

#include "api/service_records.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/settings/dialogs/password_rules.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "platform/machine_root.h"
#include "platform/window_endpoint.h"
#include "rpc/server/password_file.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

constexpr const char* kServer = "127.0.0.2";  // this machine, reached as another one

// Asks the loopback portmapper for the TCP port of the program at version 1; 0 means the program
// is not registered.
bool Registered(uint32_t program) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, program, 1, IPPROTO_TCP) != 0;
}

// Finds the relay's window by class and title, and returns kNoWindow until cmdrelay has created
// it.
platform::WindowHandle RelayWindow() {
  return platform::FindWindow(std::string(rpc::relay::kWindowClass),
                              std::string(rpc::relay::kWindowTitle));
}

class RemotePassword : public vmr::testing::RpcbindTest {
 protected:
  // The order matters: rpcbind first, then arraysvc, then cmdserver waited on until it is
  // registered, then cmdrelay waited on until its window exists. Only then is the store bound and
  // the server added.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    ::signal(SIGPIPE, SIG_IGN);
    // Drops any earlier registration so the wait below can only be satisfied by this cmdserver's
    // own registration.
    pmap_unset(rpc::kTconfProgram, rpc::kTconfVersion);
    service_ = std::make_unique<vmr::testing::ArraySvcProcess>();
    ASSERT_TRUE(service_->running());
    // The file cmdserver changes, read back directly by Stored() to see what the server really
    // holds.
    password_file_ = rpc::PasswordFilePath(
        (platform::MachineRoot() / std::string(api::kServiceDirName)).string());
    cmdserver_ = std::make_unique<rpc::test::DaemonProcess>("cmdserver");
    ASSERT_TRUE(cmdserver_->WaitUntil([] { return Registered(rpc::kTconfProgram); }));
    cmdrelay_ = std::make_unique<rpc::test::DaemonProcess>("cmdrelay");
    ASSERT_TRUE(cmdrelay_->WaitUntil([] { return RelayWindow() != platform::kNoWindow; }));
    folder_ = root_.path() / "console";
    std::filesystem::create_directories(folder_);
    StoreOptions o;
    o.folder = folder_.string();
    RDataStore::Open("VMR.DAT", o);
    ASSERT_EQ(theDataStore->BindApi(), 0u);
    RSystemElement e;
    e.SetName(kServer);
    ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
    server_ = theDataStore->Systems()->FindByName(kServer)->Key();
  }
  void TearDown() override {
    // The store is closed before the daemons it talks to are stopped, and the daemons go in the
    // reverse of their start order.
    RDataStore::Close();
    cmdrelay_.reset();
    cmdserver_.reset();
    service_.reset();
  }
  // A failed read is reported as a test failure and yields an empty string.
  std::string Stored() {
    std::string plain;
    EXPECT_TRUE(rpc::ReadPlainPassword(password_file_, &plain));
    return plain;
  }

  vmr::testing::TempRoot root_;
  ElementClassRegistry classes_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> service_;
  std::unique_ptr<rpc::test::DaemonProcess> cmdserver_, cmdrelay_;
  std::filesystem::path folder_, password_file_;
  RElementKey server_;
};

TEST_F(RemotePassword, TheDialogsRulesAgainstARealCommandServer) {
  const std::string k28(28, 'r'), k31(31, 'p'), k32(32, 'q');
  struct Case {
    const char* what;
    std::string old_password, new_password, confirmation;
    uint32_t message;
    int result;
    bool sent_and_stored;
    // As the last member with a default, cases that omit it start from "Secret7".
    std::string current = "Secret7";  // the server's password before
  } cases[] = {
      {"31 characters accepted", "Secret7", k31, k31, kSsPasswordChanged, 1, true},
      {"32 characters refused before sending", "Secret7", k32, k32, kSsPasswordTooLong, 0, false},
      {"an old password of 32 characters", k32, "Other8", "Other8", kSsPasswordTooLong, 0, false},
      {"a blank refused before sending", "Secret7", "a b", "a b", kSsPasswordBlank, 0, false},
      {"mismatched confirmation", "Secret7", "Other8", "Other9", kSsPasswordsDiffer, 0, false},
      {"a wrong old password is refused by the server", "Wrong7", "Other8", "Other8",
       kSsPasswordNotSet, 0, false},
      {"plain change", "Secret7", "Other8", "Other8", kSsPasswordChanged, 1, true},
      // Every password the server takes can be changed from here, whatever its length.
      {"a current password of 28 characters", k28, "Other8", "Other8", kSsPasswordChanged, 1, true,
       k28},
      {"a current password of 31 characters", k31, "Other8", "Other8", kSsPasswordChanged, 1, true,
       k31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case first resets the server's password, so no case depends on the one before it.
    ASSERT_TRUE(rpc::WritePasswordFile(password_file_, c.current));
    int sends = 0;
    // The send callback counts its calls, which separates the rules the dialog applies itself from
    // those only the server applies.
    PasswordOutcome o = RemoteSetAccessPassword(
        {c.old_password, c.new_password, c.confirmation},
        [&](const std::string& old_password, const std::string& new_password) {
          ++sends;
          return SendChangePassword(server_, old_password, new_password);
        });
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.result, c.result);
    // The server's file holds the new password only when it was sent and taken; otherwise it still
    // holds the case's current one.
    EXPECT_EQ(Stored(), c.sent_and_stored ? c.new_password : c.current);
    if (c.result == 0) {
      // Every refusal asks the dialog to clear the new-password fields and put focus on the new
      // password.
      EXPECT_TRUE(o.clear_new);
      EXPECT_EQ(o.focus, PasswordFocus::kNew);
    }
    // Length, blank and mismatch are refused before anything is sent. A wrong old password is
    // sent, and only the server refuses it, as kSsPasswordNotSet.
    if (c.message == kSsPasswordTooLong || c.message == kSsPasswordBlank ||
        c.message == kSsPasswordsDiffer) {
      EXPECT_EQ(sends, 0);
    }
  }
}

}  // namespace
}  // namespace vmr::console
