// A peer that never logged on, against a real cmdserver, evtsender and arraysvc:
// it cannot stop the events of a console that did log on, nor fill the table of
// consoles that receive events, by naming addresses in the announce calls.
#include <gtest/gtest.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "rpc/server/command_server.h"
#include "rpc/server/console_table.h"
#include "rpc/server/password_file.h"
#include "rpc/server/rpc_server_loop.h"
#include "rpc/station/tconf_client.h"
#include "rpc/station/tev_service.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/tests/daemons_machine.h"
#include "rpc/tests/rpc_test_support.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::Caller;
using test::Console;
using test::DaemonProcess;
using test::InitialiseClientLibrary;
using test::StartArrayServiceForDaemons;
using test::Registered;

class CountingSink : public EventSink {
 public:
  uint32_t Store(const uint8_t*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  size_t count_ = 0;
};

class StrangerNotifyTest : public vmr::testing::RpcbindTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartArrayServiceForDaemons(service_));
    std::string service_dir;
    ASSERT_NO_FATAL_FAILURE(InitialiseClientLibrary(&service_dir));
    ASSERT_TRUE(WritePasswordFile(PasswordFilePath(service_dir), "Secret7"));
    cmdserver_ = std::make_unique<DaemonProcess>("cmdserver");
    ASSERT_TRUE(cmdserver_->WaitUntil([] { return Registered(kTconfProgram); }));
    client_ = TconfClient::Open("127.0.0.1", std::chrono::seconds(25));
    ASSERT_TRUE(client_);
    RpcService::Failure failure;
    tev_ = TevService::Create(&sink_, /*portmapper=*/true, &failure);
    ASSERT_TRUE(tev_);
    receiver_ = std::thread([this] { loop_.Run(); });
    evtsender_ = std::make_unique<DaemonProcess>("evtsender");
    ASSERT_GT(evtsender_->pid(), 0);
  }

  void TearDown() override {
    loop_.Stop();
    if (receiver_.joinable()) receiver_.join();
    tev_.reset();
    for (int i = 0; i < svc_max_pollfd; ++i) {
      if (svc_pollfd[i].fd >= 0) ::shutdown(svc_pollfd[i].fd, SHUT_RDWR);
    }
    evtsender_.reset();
    cmdserver_.reset();
    api::vxmApiTerminate();
    service_.reset();
  }

  CallerSession LogonAs(const std::string& user, const std::string& from, uint32_t identity) {
    CallerSession caller = Caller("server-one", identity);
    const uint16_t seed = DrawCallSeed();
    LoginText login = test::Login(user, user == "SUPERUSER" ? "Secret7" : "", seed);
    uint32_t key = 0;
    EXPECT_TRUE(client_->Logon(caller, &login, seed, Console(from).Bytes(), &key).ok()) << user;
    caller.key = key;
    return caller;
  }
  CallerSession Administrator() { return LogonAs("SUPERUSER", "127.0.0.1", 7); }

  // Whether the command server lists a console at `address`.
  static bool Listed(const std::string& address) {
    uint32_t status = 0;
    auto table = ConsoleTable::Open(&status);
    EXPECT_TRUE(table) << std::hex << status;
    for (size_t i = 0; table && i < kConsoleEntries; ++i) {
      const uint8_t* e = table->ActiveEntry(i);
      if (e[kEntryName] != 0 && ConsoleAddr::FromBytes(e).address == address) return true;
    }
    return false;
  }

  // True once an event raised now reaches this host's console.
  bool AnEventArrives() {
    const size_t before = sink_.Count();
    return evtsender_->WaitUntil([&] {
      service_->Control("raise-event 12 1 3");
      return sink_.Count() > before;
    });
  }

  vmr::testing::TempRoot root_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> service_;
  std::unique_ptr<DaemonProcess> cmdserver_, evtsender_;
  std::unique_ptr<TconfClient> client_;
  CountingSink sink_;
  std::unique_ptr<TevService> tev_;
  RpcServerLoop loop_;
  std::thread receiver_;
};

TEST_F(StrangerNotifyTest, APeerWithoutALogonCannotStopAConsolesEvents) {
  const CallerSession admin = Administrator();
  auto station = Console("127.0.0.1").Bytes();
  uint32_t last = 0;
  ASSERT_TRUE(client_->NotifyActive(admin, &station, &last).ok());
  ASSERT_TRUE(AnEventArrives()) << "no event reached the console";

  // Knowing the server's name and the console's address is all a stranger has.
  const CallerSession stranger = Caller("server-one", 99, /*key=*/0);
  const auto removed = client_->NotifyRemoveActive(stranger, &station);
  EXPECT_EQ(removed.rpc, RPC_SUCCESS);
  EXPECT_NE(removed.status, 0u) << "a peer without a session withdrew the console's events";
  EXPECT_TRUE(AnEventArrives()) << "the console's events stopped";
}

TEST_F(StrangerNotifyTest, APeerWithoutALogonCannotFillTheTableOfConsoles) {
  const CallerSession stranger = Caller("server-one", 99, /*key=*/0);
  size_t taken = 0;
  for (int i = 0; i < 1100; ++i) {
    auto bogus = Console("10.7." + std::to_string(i / 250) + "." + std::to_string(i % 250)).Bytes();
    uint32_t last = 0;
    if (client_->NotifyActive(stranger, &bogus, &last).ok()) ++taken;
  }
  EXPECT_EQ(taken, 0u) << "a peer without a session put consoles into the table";
  const CallerSession admin = Administrator();
  auto station = Console("127.0.0.1").Bytes();
  uint32_t last = 0;
  const auto announced = client_->NotifyActive(admin, &station, &last);
  EXPECT_TRUE(announced.ok()) << std::hex << announced.status;
  EXPECT_TRUE(AnEventArrives()) << "no event reached the console that logged on";
}

// A session stops the events of the console it calls from, whatever address it
// claimed at logon; another console's events only a session that may change the server
// can stop. The calls come from 127.0.0.1.
TEST_F(StrangerNotifyTest, ASessionWithdrawsOnlyTheConsoleItCallsFromUnlessItMayWrite) {
  struct Case {
    const char* user;
    const char* claims;  // the address it logs on with
    const char* withdraws;
    uint32_t status;
  } cases[] = {
      {"CEHED", "10.3.3.3", "10.3.3.3", kStatusPrivilegeTooLow},
      {"CEHED", "10.9.9.9", "127.0.0.1", 0},
      {"CEHED", "127.0.0.1", "127.0.0.1", 0},
      {"SUPERUSER", "10.9.9.9", "10.3.3.3", 0},
  };
  const CallerSession admin = Administrator();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " claiming " + c.claims + " withdraws " + c.withdraws);
    auto station = Console(c.withdraws).Bytes();
    uint32_t last = 0;
    ASSERT_TRUE(client_->NotifyActive(admin, &station, &last).ok());
    ASSERT_TRUE(Listed(c.withdraws));
    const CallerSession other = LogonAs(c.user, c.claims, 40);
    EXPECT_EQ(client_->NotifyRemoveActive(other, &station).status, c.status);
    EXPECT_EQ(Listed(c.withdraws), c.status != 0);
    EXPECT_TRUE(client_->Logoff(other).ok());
    if (c.status != 0) {
      ASSERT_TRUE(client_->NotifyRemoveActive(admin, &station).ok());
    }
  }
}

// A session without the password lists only the console it calls from, under a few
// names at most: it cannot fill the table, and the administrator's console is still
// listed after it tried.
TEST_F(StrangerNotifyTest, ASessionWithoutThePasswordListsOnlyItsOwnConsoleAFewTimes) {
  const CallerSession cehed = LogonAs("CEHED", "10.3.3.3", 50);
  uint32_t last = 0;
  auto claimed = Console("10.3.3.3").Bytes();
  EXPECT_EQ(client_->NotifyActive(cehed, &claimed, &last).status, kStatusPrivilegeTooLow);
  EXPECT_FALSE(Listed("10.3.3.3"));
  size_t taken = 0;
  auto own = Console("127.0.0.1").Bytes();
  for (int i = 0; i < 170; ++i) {
    CallerSession named = cehed;
    platform::StoreText(named.name.data(), named.name.size(), "server-" + std::to_string(i));
    if (client_->NotifyActive(named, &own, &last).ok()) ++taken;
  }
  EXPECT_GE(taken, 1u);
  EXPECT_LE(taken, kListingsWithoutPassword);
  const CallerSession admin = Administrator();
  auto station = Console("198.18.0.7").Bytes();
  const auto announced = client_->NotifyActive(admin, &station, &last);
  EXPECT_TRUE(announced.ok()) << std::hex << announced.status;
  EXPECT_TRUE(Listed("198.18.0.7"));
}

}  // namespace
}  // namespace vmr::rpc
