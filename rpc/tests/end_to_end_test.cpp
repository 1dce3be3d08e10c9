// Remote management end to end, every part a process on this machine's rpcbind:
// libvxmapi.so (linked into the test, which plays the console) through cmdrelay and
// cmdserver to arraysvc; and events from arraysvc through evtsender and evtrelay to
// a window standing in for the console's main window. The server is named by a
// loopback address other than 127.0.0.1, which the API library treats as another
// machine.
#include <gtest/gtest.h>
#include <unistd.h>
#include <rpc/pmap_clnt.h>
#include <rpc/pmap_prot.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "api/api_records.h"
#include "api/service_records.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/server/console_table.h"
#include "rpc/server/notify_list_file.h"
#include "rpc/server/password_file.h"
#include "rpc/station/event_slots.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/station/station_address.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/tests/daemons_machine.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/xdr_proc.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"
#include "vxmapi/vxmapi.h"

namespace vmr::rpc {
namespace {

using platform::LoadText;
using platform::LoadU32;
using platform::StoreText;
using platform::StoreU16;
using platform::StoreU32;
using test::DaemonProcess;
using test::StartArrayServiceForDaemons;
using test::Registered;
using Bytes = std::vector<uint8_t>;

constexpr const char* kServer = "127.0.0.2";  // this machine, reached as another one
constexpr uint32_t kConnectionLost = 0xa0008;

// The programs that rpcbind lists for TCP, as "rpcinfo -p" shows them.
std::vector<uint32_t> ListedTcpPrograms() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(PMAPPORT);
  std::vector<uint32_t> programs;
  pmaplist* list = pmap_getmaps(&address);
  for (pmaplist* p = list; p; p = p->pml_next) {
    if (p->pml_map.pm_prot == IPPROTO_TCP) programs.push_back(static_cast<uint32_t>(p->pml_map.pm_prog));
  }
  xdr_free(AsXdrProc(xdr_pmaplist), reinterpret_cast<char*>(&list));
  return programs;
}

struct AnnouncedConsole;

class RpcEndToEnd : public vmr::testing::RpcbindTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartArrayServiceForDaemons(service_));
    service_dir_ = (platform::MachineRoot() / std::string(api::kServiceDirName)).string();
    cmdserver_ = std::make_unique<DaemonProcess>("cmdserver");
    ASSERT_TRUE(cmdserver_->WaitUntil([] { return Registered(kTconfProgram); }))
        << "cmdserver did not register with rpcbind";
    cmdrelay_ = std::make_unique<DaemonProcess>("cmdrelay");
    ASSERT_TRUE(cmdrelay_->WaitUntil([] { return RelayWindow() != platform::kNoWindow; }))
        << "cmdrelay's window did not appear";
    uint16_t major = 4, minor = 1;
    ASSERT_EQ(vxmApiInitialize(api::kInitSingleTry, &major, &minor, nullptr, nullptr), 0u);
    local_ = OpenSession("localhost");
  }

  void TearDown() override {
    vxmApiTerminate();
    evtrelay_.reset();
    evtsender_.reset();
    cmdrelay_.reset();
    cmdserver_.reset();
    service_.reset();
  }

  static platform::WindowHandle RelayWindow() {
    return platform::FindWindow(std::string(relay::kWindowClass), std::string(relay::kWindowTitle));
  }

  static VxmSessionRecord OpenSession(const std::string& name, uint32_t* status = nullptr) {
    uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
    StoreText(open, 8, "TCP");
    StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, name);
    VxmSessionRecord session{};
    const uint32_t s = rmOpenSession(open, &session);
    if (status) {
      *status = s;
    } else {
      EXPECT_EQ(s, 0u) << std::hex << s;
    }
    return session;
  }

  // The console's login record: "USER password".
  static uint32_t Login(const VxmSessionRecord& session, const std::string& text, uint32_t* handle) {
    uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
    StoreU16(login, 1);
    StoreU16(login + 2, static_cast<uint16_t>(text.size()));
    StoreText(login + 4, 64, text);
    return rmServerLogin(session, handle, login);
  }

  struct Session {
    VxmSessionRecord record{};
    uint32_t handle = 0;
    std::array<uint8_t, VXM_REQUEST_BLOCK_SIZE> block{};
    uint8_t* b() { return block.data(); }
  };

  // A remote session logged on with `text`; the request block carries it.
  Session Remote(const std::string& text) {
    Session s;
    s.record = OpenSession(kServer);
    EXPECT_EQ(Login(s.record, text, &s.handle), 0u) << text;
    Fill(s);
    return s;
  }
  static void Fill(Session& s) {
    std::memcpy(s.block.data() + 8, s.record.bytes, VXM_SESSION_RECORD_SIZE);
    StoreU32(s.block.data() + 76, s.handle);
  }
  Session Local(const std::string& text = "CEHED ") {
    Session s;
    s.record = local_;
    EXPECT_EQ(Login(s.record, text, &s.handle), 0u) << text;
    Fill(s);
    return s;
  }

  void SetPassword(const std::string& password) {
    ASSERT_TRUE(WritePasswordFile(PasswordFilePath(service_dir_), password));
  }

  // Registers a console window with the relay, announces it and waits for an event.
  void Announce(AnnouncedConsole& c);

  void StartEventPath() {
    evtsender_ = std::make_unique<DaemonProcess>("evtsender");
    evtrelay_ = std::make_unique<DaemonProcess>("evtrelay");
    ASSERT_TRUE(evtrelay_->WaitUntil([] { return Registered(kTevProgram); }))
        << "evtrelay did not register with rpcbind";
  }

  vmr::testing::TempRoot root_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> service_;
  std::string service_dir_;
  std::unique_ptr<DaemonProcess> cmdserver_;
  std::unique_ptr<DaemonProcess> cmdrelay_;
  std::unique_ptr<DaemonProcess> evtsender_;
  std::unique_ptr<DaemonProcess> evtrelay_;
  VxmSessionRecord local_{};
};

TEST_F(RpcEndToEnd, BothProgramsAreListedByRpcbind) {
  ASSERT_NO_FATAL_FAILURE(StartEventPath());
  const auto programs = ListedTcpPrograms();
  EXPECT_NE(std::find(programs.begin(), programs.end(), kTconfProgram), programs.end());
  EXPECT_NE(std::find(programs.begin(), programs.end(), kTevProgram), programs.end());
}

TEST_F(RpcEndToEnd, LogonsPasswordsAndPrivileges) {
  // No password file yet.
  Session none;
  none.record = OpenSession(kServer);
  EXPECT_EQ(Login(none.record, "SUPERUSER Secret7", &none.handle), kStatusPasswordFile);

  SetPassword("Secret7");
  EXPECT_EQ(Login(none.record, "SUPERUSER secret7", &none.handle), kStatusWrongPassword);
  Session admin = Remote("SUPERUSER Secret7");
  EXPECT_EQ(vxmRescanSCSI(admin.b()), 0u);
  // Read-only until the password is given again.
  ASSERT_EQ(rmSetReadOnlyPrivilege(admin.record, admin.handle), 0u);
  EXPECT_EQ(vxmRescanSCSI(admin.b()), kStatusPrivilegeTooLow);
  EXPECT_EQ(rmSetReadWritePrivilege(admin.record, admin.handle, "Secret8"), kStatusWrongPassword);
  ASSERT_EQ(rmSetReadWritePrivilege(admin.record, admin.handle, "Secret7"), 0u);
  EXPECT_EQ(vxmRescanSCSI(admin.b()), 0u);

  // Cehed access disabled: a cehed session reads nothing, not even the server's
  // version, but may still ask whether guests are allowed; a new cehed logon is refused.
  Session guest = Remote("CEHED ");
  uint32_t flag = 7;
  ASSERT_EQ(rmGuestManagement(admin.record, admin.handle, kGuestDisable, &flag), 0u);
  EXPECT_EQ(flag, 0u);
  uint32_t stamp = 0;
  EXPECT_EQ(vxmGetTimeStamp(guest.b(), &stamp), kStatusCehedDisabled);
  flag = 7;
  EXPECT_EQ(rmGuestManagement(guest.record, guest.handle, kGuestQuery, &flag), 0u);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(rmGuestManagement(guest.record, guest.handle, kGuestEnable, &flag), kStatusPrivilegeTooLow);
  uint8_t info[api::server_info::kSize] = {};
  platform::StoreU16(info + api::server_info::kMajor, 4);
  platform::StoreU16(info + api::server_info::kMinor, 1);
  EXPECT_EQ(vxmGetServerInfo(guest.b(), info), kStatusCehedDisabled);
  Session late;
  late.record = OpenSession(kServer);
  EXPECT_EQ(Login(late.record, "CEHED ", &late.handle), kStatusCehedDisabled);
  // The password raises the cehed session that exists.
  EXPECT_EQ(rmSetReadWritePrivilege(guest.record, guest.handle, "Secret8"), kStatusWrongPassword);
  ASSERT_EQ(rmSetReadWritePrivilege(guest.record, guest.handle, "Secret7"), 0u);
  EXPECT_EQ(vxmGetTimeStamp(guest.b(), &stamp), 0u);
  EXPECT_EQ(vxmRescanSCSI(guest.b()), 0u);

  // A superuser logon with the password is taken; the first superuser's session is
  // untouched: it enables guests and changes the password.
  EXPECT_EQ(vxmRescanSCSI(Remote("SUPERUSER Secret7").b()), 0u);
  ASSERT_EQ(rmGuestManagement(admin.record, admin.handle, kGuestEnable, &flag), 0u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(rmChangePassword(admin.record, admin.handle, "Secret7", "Renewed 8"),
            kStatusPasswordHasBlank);
  ASSERT_EQ(rmChangePassword(admin.record, admin.handle, "Secret7", "Renewed8"), 0u);
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(PasswordFilePath(service_dir_), &plain));
  EXPECT_EQ(plain, "Renewed8");
  ASSERT_EQ(rmServerLogout(admin.record, admin.handle), 0u);
  EXPECT_EQ(vxmGetTimeStamp(admin.b(), &stamp), kStatusSessionUnknown);

  EXPECT_EQ(Login(none.record, "SUPERUSER Secret7", &none.handle), kStatusWrongPassword);
  guest = Remote("cehed ");
  EXPECT_EQ(vxmGetTimeStamp(guest.b(), &stamp), 0u);
  EXPECT_EQ(vxmRescanSCSI(guest.b()), kStatusPrivilegeTooLow);
}

// Every service function of the API, through the relay and the command server, gets
// what the same call gets from this machine's service directly.
TEST_F(RpcEndToEnd, EveryServiceRequestCarriesItsAnswer) {
  SetPassword("pw");
  Session admin = Remote("SUPERUSER pw");
  Session local = Local("SUPERUSER pw");

  struct Call {
    const char* name;
    size_t size;  // the caller's buffer
    std::function<uint32_t(uint8_t* block, uint8_t* buffer)> run;
    bool writes;
  };
  auto words = [](uint8_t* b, std::initializer_list<uint32_t> values) {
    size_t i = 0;
    for (uint32_t v : values) StoreU32(b + 4 * i++, v);
  };
  const std::vector<Call> calls = {
      {"vxmGetServerInfo", 136, [](uint8_t* k, uint8_t* b) { StoreU16(b + 4, 4); StoreU16(b + 6, 1); return vxmGetServerInfo(k, b); }, false},
      {"vxmGetNextPhysicalComponent", 644, [](uint8_t* k, uint8_t* b) { StoreU32(b, 636); return vxmGetNextPhysicalComponent(k, reinterpret_cast<uint32_t*>(b + 4), b + 8, reinterpret_cast<uint32_t*>(b)); }, false},
      {"vxmGetNextLogicalComponent", 644, [](uint8_t* k, uint8_t* b) { StoreU32(b, 636); return vxmGetNextLogicalComponent(k, reinterpret_cast<uint32_t*>(b + 4), b + 8, reinterpret_cast<uint32_t*>(b)); }, false},
      {"vxmGetPhysicalComponent", 640, [](uint8_t* k, uint8_t* b) { StoreU32(b, 636); return vxmGetPhysicalComponent(k, 1, b + 4, reinterpret_cast<uint32_t*>(b)); }, false},
      {"vxmGetLogicalComponent", 640, [](uint8_t* k, uint8_t* b) { StoreU32(b, 636); return vxmGetLogicalComponent(k, 1, b + 4, reinterpret_cast<uint32_t*>(b)); }, false},
      {"vxmGetNextPhysicalConnection", 16, [](uint8_t* k, uint8_t* b) { return vxmGetNextPhysicalConnection(k, reinterpret_cast<uint32_t*>(b), b + 4); }, false},
      {"vxmGetNextLogicalConnection", 16, [](uint8_t* k, uint8_t* b) { return vxmGetNextLogicalConnection(k, reinterpret_cast<uint32_t*>(b), b + 4); }, false},
      {"vxmGetPhysicalConnection", 12, [](uint8_t* k, uint8_t* b) { return vxmGetPhysicalConnection(k, 1, b); }, false},
      {"vxmGetLogicalConnection", 12, [](uint8_t* k, uint8_t* b) { return vxmGetLogicalConnection(k, 1, b); }, false},
      {"vxmGetJob", 592, [](uint8_t* k, uint8_t* b) { return vxmGetJob(k, b); }, false},
      {"vxmGetNextJob", 592, [](uint8_t* k, uint8_t* b) { return vxmGetNextJob(k, b); }, false},
      {"vxmPercentComplete", 9, [](uint8_t* k, uint8_t* b) { return vxmPercentComplete(k, b); }, false},
      {"vxmGetTimeStamp", 4, [](uint8_t* k, uint8_t* b) { return vxmGetTimeStamp(k, reinterpret_cast<uint32_t*>(b)); }, false},
      {"vxmCheckPartition", 16, [](uint8_t* k, uint8_t* b) { return vxmCheckPartition(k, b); }, false},
      {"amValidateCreateArrayDevices", 424, [](uint8_t* k, uint8_t* b) { return amValidateCreateArrayDevices(k, b, b + 280); }, false},
      {"amBlinkLight", 12, [](uint8_t* k, uint8_t* b) { return amBlinkLight(k, b); }, false},
      {"vxmGetCacheInfo", 44, [](uint8_t* k, uint8_t* b) { return vxmGetCacheInfo(k, b); }, false},
      {"vxmGetCacheStatistics", 56, [](uint8_t* k, uint8_t* b) { return vxmGetCacheStatistics(k, b); }, false},
      {"vxmGetProfilerStatistics", 480, [](uint8_t* k, uint8_t* b) { return vxmGetProfilerStatistics(k, b); }, false},
      {"vxmGetNumberOfRecordsInServerLog", 4, [](uint8_t* k, uint8_t* b) { return vxmGetNumberOfRecordsInServerLog(k, reinterpret_cast<uint32_t*>(b)); }, false},
      {"vxmGetNextServerLogEntry", 328, [](uint8_t* k, uint8_t* b) { return vxmGetNextServerLogEntry(k, 0, reinterpret_cast<uint32_t*>(b), b + 4); }, false},
      {"vxmGetServerLogEntry", 324, [](uint8_t* k, uint8_t* b) { return vxmGetServerLogEntry(k, 0, 0, b); }, false},
      {"vxmGetLastEvent", 260, [](uint8_t* k, uint8_t* b) { return vxmGetLastEvent(k, reinterpret_cast<uint32_t*>(b), b + 4); }, false},
      {"vxmGetNextEvent", 260, [](uint8_t* k, uint8_t* b) { return vxmGetNextEvent(k, reinterpret_cast<uint32_t*>(b), b + 4); }, false},
      // Requests that change something, refused or done alike.
      {"amCreateArray", 280, [](uint8_t* k, uint8_t* b) { return amCreateArray(k, b); }, true},
      {"amDeleteArray", 8, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amDeleteArray(k, b); }, true},
      {"amCreateSpare", 12, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amCreateSpare(k, b); }, true},
      {"amDeleteSpare", 12, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amDeleteSpare(k, b); }, true},
      {"amReactivateArray", 8, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amReactivateArray(k, b); }, true},
      {"amChangeAlias", 41, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amChangeAlias(k, b); }, true},
      {"amAddPoolSpare", 12, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amAddPoolSpare(k, b); }, true},
      {"amDelPoolSpare", 12, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amDelPoolSpare(k, b); }, true},
      {"amChangeUnitNum", 9, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amChangeUnitNum(k, b); }, true},
      {"amDownADrive", 8, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return amDownADrive(k, b); }, true},
      {"vxmSubmitJob", 584, [](uint8_t* k, uint8_t* b) { return vxmSubmitJob(k, b); }, true},
      {"vxmModifySched", 64, [](uint8_t* k, uint8_t* b) { return vxmModifySched(k, b); }, true},
      {"vxmChangePriority", 6, [](uint8_t* k, uint8_t* b) { return vxmChangePriority(k, b); }, true},
      {"vxmDeleteJob", 0, [](uint8_t* k, uint8_t*) { return vxmDeleteJob(k, 999); }, true},
      {"vxmAbortJob", 0, [](uint8_t* k, uint8_t*) { return vxmAbortJob(k, 999); }, true},
      {"vxmPauseChannelIO", 11, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return vxmPauseChannelIO(k, b); }, true},
      {"vxmEnableDisableCache", 12, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return vxmEnableDisableCache(k, b, 2); }, true},
      {"vxmSetCacheBias", 12, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return vxmSetCacheBias(k, b); }, true},
      {"vxmSetCacheInfo", 44, [&](uint8_t* k, uint8_t* b) { words(b, {999}); return vxmSetCacheInfo(k, b); }, true},
      {"vxmRescanSCSI", 0, [](uint8_t* k, uint8_t*) { return vxmRescanSCSI(k); }, true},
      {"vxmClearServerLog", 0, [](uint8_t* k, uint8_t*) { return vxmClearServerLog(k); }, true},
  };
  ASSERT_EQ(calls.size(), 45u);  // every service function of the API
  size_t answered = 0;
  for (const Call& c : calls) {
    Bytes remote(c.size + 1, 0), here(c.size + 1, 0);
    const uint32_t remote_status = c.run(admin.b(), remote.data());
    const uint32_t local_status = c.run(local.b(), here.data());
    EXPECT_EQ(remote_status, local_status) << c.name << std::hex << " " << remote_status;
    EXPECT_EQ(remote, here) << c.name;
    answered += remote_status == 0;
  }
  EXPECT_GE(answered, 15u);  // most reads succeed; the rest are the service's own refusals
  // The same requests from a cehed session, of this machine or through the relay:
  // every change is refused whatever level the caller would name, and every read
  // passes.
  for (Session guest : {Remote("CEHED "), Local()}) {
    for (const Call& c : calls) {
      Bytes buffer(c.size + 1, 0);
      const uint32_t status = c.run(guest.b(), buffer.data());
      if (c.writes) {
        EXPECT_EQ(status, kStatusPrivilegeTooLow) << c.name;
      } else {
        EXPECT_NE(status, kStatusPrivilegeTooLow) << c.name;
      }
    }
  }
}

TEST_F(RpcEndToEnd, NotificationListKeepsAHundredSixtyFourEntriesInItsFile) {
  SetPassword("pw");
  Session admin = Remote("SUPERUSER pw");
  auto address = [](const std::string& text) {
    std::array<uint8_t, VXM_CONSOLE_ADDRESS_SIZE> a{};
    StoreText(a.data(), 64, text);
    StoreText(a.data() + 128, 8, "TCP");
    return a;
  };
  for (size_t i = 0; i < kConsoleEntries; ++i) {
    auto a = address("10.7." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
    ASSERT_EQ(rmNotifyAddEntry(admin.record, admin.handle, a.data()), 0u) << i;
  }
  auto extra = address("10.8.0.1");
  EXPECT_EQ(rmNotifyAddEntry(admin.record, admin.handle, extra.data()), kStatusListFull);

  std::vector<NotifyEntryBytes> records;
  ASSERT_EQ(NotifyListFile(service_dir_).Load(&records), 0u);
  EXPECT_EQ(records.size(), kConsoleEntries);

  int32_t index = 0;
  size_t listed = 0;
  while (index >= 0 && listed <= kConsoleEntries) {
    std::array<uint8_t, VXM_CONSOLE_ADDRESS_SIZE> entry{};
    ASSERT_EQ(rmGetNextNotifyEntry(admin.record, admin.handle, &index, entry.data()), 0u);
    if (index >= 0) {
      EXPECT_EQ(LoadText(entry.data(), 64), LoadText(records[listed].data(), 64));
      ++listed;
    }
  }
  EXPECT_EQ(listed, kConsoleEntries);

  auto first = address("10.7.0.1");
  ASSERT_EQ(rmNotifyRemoveEntry(admin.record, admin.handle, first.data()), 0u);
  ASSERT_EQ(rmNotifyAddEntry(admin.record, admin.handle, extra.data()), 0u);
  ASSERT_EQ(NotifyListFile(service_dir_).Load(&records), 0u);
  ASSERT_EQ(records.size(), kConsoleEntries);
  EXPECT_EQ(LoadText(records.back().data(), 64), "10.8.0.1");
  EXPECT_EQ(EntryName(records.back().data()), kServer);

  // A cehed reads the list but does not change it.
  Session guest = Remote("CEHED ");
  index = 0;
  std::array<uint8_t, VXM_CONSOLE_ADDRESS_SIZE> entry{};
  EXPECT_EQ(rmGetNextNotifyEntry(guest.record, guest.handle, &index, entry.data()), 0u);
  EXPECT_EQ(rmNotifyRemoveEntry(guest.record, guest.handle, extra.data()), kStatusPrivilegeTooLow);
}

TEST_F(RpcEndToEnd, SessionsShareTheRelaysClientUntilTheLastCloses) {
  VxmSessionRecord one = OpenSession(kServer), two = OpenSession(kServer);
  EXPECT_EQ(std::memcmp(one.bytes, two.bytes, sizeof one.bytes), 0);
  uint32_t handle = 0;
  ASSERT_EQ(rmCloseSession(one), 0u);
  EXPECT_EQ(Login(two, "CEHED ", &handle), 0u);
  ASSERT_EQ(rmCloseSession(two), 0u);
  EXPECT_EQ(Login(two, "CEHED ", &handle), relay::kStatusSessionNotFound);

  // A server that runs no command server cannot be opened. It is stopped rather than
  // its registration removed under it, which it would put back at its next look.
  uint32_t status = 0;
  EXPECT_EQ(cmdserver_->Stop(), 0);
  OpenSession("127.0.0.3", &status);
  EXPECT_EQ(status, relay::kStatusOpenFailed);

  // Without the relay the API answers that the connection is lost.
  ASSERT_EQ(platform::PostMessage(RelayWindow(), platform::kWmClose, 0, 0), 0);
  EXPECT_EQ(cmdrelay_->Wait(), 0);
  OpenSession(kServer, &status);
  EXPECT_EQ(status, kConnectionLost);
}

// Takes the console window's messages until `count` have arrived or `more` says no.
void Drain(platform::WindowEndpoint& window, std::vector<platform::WindowMessage>& got,
           size_t count, const std::function<bool()>& more = [] { return true; }) {
  for (int i = 0; i < 2000 && got.size() < count; ++i) {
    if (window.Wait(20) == platform::WaitResult::kSignaled) {
      while (window.DispatchOne()) {
      }
    } else if (!more()) {
      break;
    }
  }
}

// The relay announces the local address of its connection to the server, here a
// loopback one: the events never leave this machine.
// A window standing in for the console's main window, registered with the event
// relay, and the console announced to the server through the API (the relay fills in
// this station). `raise` raises an event on the server and keeps its number.
struct AnnouncedConsole {
  uint32_t event_message = platform::RegisterWindowMessage(event_slots::kEventMessageName);
  std::vector<platform::WindowMessage> got;
  std::unique_ptr<platform::WindowEndpoint> window;
  platform::WindowHandle relay = platform::kNoWindow;
  uint32_t newest = 0;
  std::function<bool()> raise;
  VxmSessionRecord session{};  // the session it announced itself on
};

void RpcEndToEnd::Announce(AnnouncedConsole& c) {
  c.window = platform::WindowEndpoint::Create("TestConsole", "console", [&c](const platform::WindowMessage& m) {
    if (m.message == c.event_message) c.got.push_back(m);
    return 0;
  });
  ASSERT_TRUE(c.window);
  c.relay = platform::FindWindow(std::string(event_slots::kWindowClass), std::string(event_slots::kWindowTitle));
  ASSERT_NE(c.relay, platform::kNoWindow);
  ASSERT_EQ(platform::SendMessage(c.relay, platform::RegisterWindowMessage(event_slots::kRegisterMessageName),
                                  0, static_cast<int64_t>(c.window->handle()), 10000),
            0);
  Session guest = Remote("CEHED ");
  c.session = guest.record;
  std::array<uint8_t, VXM_CONSOLE_ADDRESS_SIZE> address{};
  StoreText(address.data() + 128, 8, "TCP");
  uint32_t last = 0;
  ASSERT_EQ(rmNotifyActive(guest.record, guest.handle, address.data(), &last), 0u);
  c.raise = [this, &c] {
    const std::string a = service_->Control("raise-event 12 1 3");
    if (a.rfind("ok ", 0) != 0) return false;
    c.newest = static_cast<uint32_t>(std::stoul(a.substr(3)));
    return true;
  };
  // The event sender takes events from the newest one on once it has registered:
  // raise events until one arrives.
  Drain(*c.window, c.got, 1, c.raise);
  ASSERT_FALSE(c.got.empty()) << "no event reached the console";
}

TEST_F(RpcEndToEnd, ServiceEventsReachTheConsoleWindowThroughTheEventSlots) {
  ASSERT_NO_FATAL_FAILURE(StartEventPath());
  AnnouncedConsole announced;
  ASSERT_NO_FATAL_FAILURE(Announce(announced));
  std::vector<platform::WindowMessage>& got = announced.got;
  platform::WindowEndpoint* console = announced.window.get();
  const uint32_t event_message = announced.event_message;
  const platform::WindowHandle relay = announced.relay;
  const uint32_t& newest = announced.newest;
  const std::function<bool()>& raise = announced.raise;
  auto block = platform::SharedBlock::Open(event_slots::kBlockName);
  ASSERT_TRUE(block);

  // A failed drive arrives, under the name the console logged on with.
  std::string answer;
  for (int index = 0; index < 64; ++index) {
    answer = service_->Control("fail-drive " + std::to_string(index));
    if (answer.rfind("ok", 0) == 0) break;
  }
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
  auto record_of = [&](uint64_t slot) {
    return block->data() + event_slots::SlotOffset(slot) + event_slots::kRecord;
  };
  size_t found = got.size();
  for (int i = 0; i < 100 && found == got.size(); ++i) {
    Drain(*console, got, got.size() + 1);
    for (found = 0; found < got.size(); ++found) {
      if (LoadU32(record_of(got[found].wparam) + api::kEvNumber) > newest) break;
    }
  }
  ASSERT_LT(found, got.size()) << "the drive's event did not arrive";
  const uint64_t slot = got[found].wparam;
  ASSERT_LT(slot, event_slots::kSlotCount);
  const uint8_t* record = record_of(slot);
  EXPECT_EQ(LoadText(record + kTevName, kTevNameSize), kServer);
  const uint8_t severity = record[api::kEvSeverity];
  EXPECT_TRUE(severity == api::kSevCritical || severity == api::kSevWarning) << int(severity);

  // Copied and acknowledged, the slot is cleared.
  ASSERT_EQ(platform::PostMessage(relay, event_message, slot, 0), 0);
  const uint8_t* slot_bytes = block->data() + event_slots::SlotOffset(slot);
  auto cleared = [&] {
    return std::all_of(slot_bytes, slot_bytes + event_slots::kSlotSize, [](uint8_t b) { return b == 0; });
  };
  ASSERT_TRUE(evtrelay_->WaitUntil(cleared)) << "the acknowledged slot was not cleared";

  // Slots are taken in turn, each again once the console has acknowledged it (as a
  // console does after its copy): the 41st event goes into slot 0 again.
  size_t next_ack = 0;
  auto acknowledge_then_raise = [&] {
    for (; next_ack < got.size(); ++next_ack) {
      if (next_ack != found) platform::PostMessage(relay, event_message, got[next_ack].wparam, 0);
    }
    return raise();
  };
  Drain(*console, got, 41, acknowledge_then_raise);
  ASSERT_GE(got.size(), 41u);
  for (size_t i = 0; i < 41; ++i) EXPECT_EQ(got[i].wparam, i % event_slots::kSlotCount) << i;

  // The console's relay closes: the console stays listed and is tried again (it is
  // dropped only once out of reach for a minute), and the event it did not take does
  // not count as sent.
  uint32_t status = 0;
  auto table = ConsoleTable::Open(&status);
  ASSERT_TRUE(table);
  ASSERT_NE(table->ActiveEntry(0)[kEntryName], 0);
  ASSERT_EQ(platform::PostMessage(relay, platform::kWmClose, 0, 0), 0);
  EXPECT_EQ(evtrelay_->Wait(), 0);
  EXPECT_FALSE(Registered(kTevProgram));
  const std::string raised = service_->Control("raise-event 12 1 3");
  ASSERT_EQ(raised.rfind("ok ", 0), 0u) << raised;
  const uint32_t number = static_cast<uint32_t>(std::stoul(raised.substr(3)));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_NE(table->ActiveEntry(0)[kEntryName], 0) << "the console was dropped at once";
  EXPECT_LT(table->LastEvent(), number);
}

// Raises events until one raised from now on reaches console `c`, whose messages
// name their records in the event slots `slots`.
bool ALaterEventArrives(AnnouncedConsole& c, const platform::SharedBlock& slots) {
  if (!c.raise()) return false;
  const uint32_t mark = c.newest;
  for (int round = 0; round < 50; ++round) {
    const size_t had = c.got.size();
    Drain(*c.window, c.got, had + 1, c.raise);
    if (c.got.size() == had) return false;
    for (size_t k = had; k < c.got.size(); ++k) {
      const size_t record = event_slots::SlotOffset(c.got[k].wparam) + event_slots::kRecord;
      if (LoadU32(slots.data() + record + api::kEvNumber) >= mark) return true;
    }
  }
  return false;
}

// A member of the machine's group cuts the command server's console table and its
// semaphore short while events flow. The command server makes both whole again with
// the consoles it had listed and the event sender shares them again: the console that
// announced itself before gets events without announcing anew, and a new session
// announces its console and gets them too.
TEST_F(RpcEndToEnd, AConsoleTableCutShortIsMadeWholeAndTheConsolesGetEventsAgain) {
  ASSERT_NO_FATAL_FAILURE(StartEventPath());
  AnnouncedConsole before;
  ASSERT_NO_FATAL_FAILURE(Announce(before));
  auto slots = platform::SharedBlock::Open(event_slots::kBlockName);
  ASSERT_TRUE(slots);
  const std::filesystem::path table = platform::ObjectPath("shm", kConsoleBlockName);
  const std::filesystem::path semaphore = platform::ObjectPath("sem", kConsoleSemaphoreName);
  const uintmax_t table_size = std::filesystem::file_size(table);
  const uintmax_t semaphore_size = std::filesystem::file_size(semaphore);
  ASSERT_EQ(::truncate(table.c_str(), 0), 0);
  ASSERT_EQ(::truncate(semaphore.c_str(), 0), 0);
  ASSERT_TRUE(before.raise()) << "the event sender reads the table while it is cut short";

  std::error_code ec;
  EXPECT_TRUE(cmdserver_->WaitUntil([&] {
    return std::filesystem::file_size(table, ec) == table_size &&
           std::filesystem::file_size(semaphore, ec) == semaphore_size;
  })) << "cmdserver did not make its table whole again";
  EXPECT_TRUE(ALaterEventArrives(before, *slots)) << "the console listed before the cut";
  AnnouncedConsole after;
  ASSERT_NO_FATAL_FAILURE(Announce(after));
  EXPECT_TRUE(ALaterEventArrives(after, *slots));
  EXPECT_TRUE(cmdserver_->running());
  EXPECT_TRUE(evtsender_->running());
}

// The array service is killed, or sent a hang-up, and the daemons are started again
// before it returns: a dead service's leftovers (its registry value, its block) do
// not end their waits. A hang-up stops the service cleanly. Once it is back, each
// serves: the command server registers, the event sender delivers an event, the
// notifier runs.
TEST_F(RpcEndToEnd, DaemonsStartedBeforeAKilledOrHungUpServiceReturnsServeOnceItIsBack) {
  const std::filesystem::path config = service_->config();
  for (const int sig : {SIGKILL, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    evtrelay_.reset();
    evtsender_.reset();
    cmdserver_.reset();
    service_->Kill(sig);
    EXPECT_EQ(service_->Stop(), sig == SIGHUP ? 0 : -1) << "a hang-up did not stop the service cleanly";
    ASSERT_FALSE(Registered(kTconfProgram));

    cmdserver_ = std::make_unique<DaemonProcess>("cmdserver");
    evtsender_ = std::make_unique<DaemonProcess>("evtsender");
    DaemonProcess notifier("evnotify");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(cmdserver_->running()) << "cmdserver did not wait for the service";
    ASSERT_TRUE(evtsender_->running()) << "evtsender did not wait for the service";
    ASSERT_TRUE(notifier.running()) << "evnotify did not wait for the service";

    vmr::testing::ArraySvcProcess::Options options;
    options.config = config;
    service_ = std::make_unique<vmr::testing::ArraySvcProcess>(options);
    ASSERT_TRUE(service_->running());
    EXPECT_TRUE(cmdserver_->WaitUntil([] { return Registered(kTconfProgram); }))
        << "cmdserver did not register once the service was back";
    evtrelay_ = std::make_unique<DaemonProcess>("evtrelay");
    ASSERT_TRUE(evtrelay_->WaitUntil([] { return Registered(kTevProgram); }));
    AnnouncedConsole announced;
    ASSERT_NO_FATAL_FAILURE(Announce(announced));
    EXPECT_TRUE(notifier.running());
    EXPECT_EQ(notifier.Stop(), 0);
    // The relay's client to this command server goes with the session.
    EXPECT_EQ(rmCloseSession(announced.session), 0u);
  }
}

// rpcbind is killed and started again without its saved state under the running
// daemons: the command server and the event relay register again within seconds, a
// remote command works again and an event reaches the console. Only in a machine of
// the test's own: the machine's rpcbind is never touched.
TEST_F(RpcEndToEnd, AfterRpcbindLostEveryRegistrationTheDaemonsRegisterAgain) {
  if (!vmr::testing::InOwnTestMachine()) GTEST_SKIP() << "needs a machine of its own (vmr-test-ns)";
  ASSERT_NO_FATAL_FAILURE(StartEventPath());
  const Session before = Remote("CEHED ");
  ASSERT_EQ(rmCloseSession(before.record), 0u);

  ASSERT_TRUE(vmr::testing::RestartRpcbindCold());
  ASSERT_FALSE(Registered(kTconfProgram) && Registered(kTevProgram)) << "rpcbind kept its registrations";
  EXPECT_TRUE(cmdserver_->WaitUntil([] { return Registered(kTconfProgram); }))
      << "cmdserver did not register again";
  EXPECT_TRUE(evtrelay_->WaitUntil([] { return Registered(kTevProgram); }))
      << "evtrelay did not register again";
  AnnouncedConsole announced;
  ASSERT_NO_FATAL_FAILURE(Announce(announced));
  EXPECT_EQ(rmCloseSession(announced.session), 0u);
}

// This machine is managed like any other: a console that announces itself on a
// session to the local server is listed by the local command server (and so gets
// the local events from the event sender), under the name it opened the session
// with; taking the announcement back removes it. The command server wants a session
// for both, which the library opens for the console: a cehed's while guests are
// allowed, else the superuser's with the password the local session was given.
TEST_F(RpcEndToEnd, ALocalSessionAnnouncesTheConsoleToThisMachinesCommandServer) {
  SetPassword("pw");
  uint32_t status = 0;
  auto table = ConsoleTable::Open(&status);
  ASSERT_TRUE(table);
  auto listed = [&] {
    std::vector<std::string> names;
    for (size_t i = 0; i < kConsoleEntries; ++i) {
      const uint8_t* e = table->ActiveEntry(i);
      if (e[kEntryName] != 0 && !ConsoleAddr::FromBytes(e).address.empty()) {
        names.push_back(LoadText(e + kEntryName, kEntryNameSize));
      }
    }
    return names;
  };
  struct Case {
    bool guests_allowed;
    const char* login;
  } cases[] = {{true, "CEHED "}, {false, "SUPERUSER pw"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    Session admin = Remote("SUPERUSER pw");
    uint32_t flag = 0;
    ASSERT_EQ(rmGuestManagement(admin.record, admin.handle,
                                c.guests_allowed ? kGuestEnable : kGuestDisable, &flag), 0u);
    Session local = Local(c.login);
    std::array<uint8_t, VXM_CONSOLE_ADDRESS_SIZE> address{};
    StoreText(address.data() + 128, 8, "TCP");
    ASSERT_TRUE(listed().empty());

    uint32_t last = 0;
    ASSERT_EQ(rmNotifyActive(local.record, local.handle, address.data(), &last), 0u);
    EXPECT_EQ(listed(), std::vector<std::string>{"localhost"});
    // Announced again: still listed once.
    ASSERT_EQ(rmNotifyActive(local.record, local.handle, address.data(), &last), 0u);
    EXPECT_EQ(listed().size(), 1u);

    ASSERT_EQ(rmNotifyRemoveActive(local.record, local.handle, address.data()), 0u);
    EXPECT_TRUE(listed().empty());
  }
}

}  // namespace
}  // namespace vmr::rpc
