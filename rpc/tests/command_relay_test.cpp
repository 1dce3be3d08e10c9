// The command relay on filled blocks, against a command server on a loopback port
// (nothing registers with rpcbind): sessions shared by server, every management
// command with its fields, client requests, and the failure codes.
#include "rpc/station/command_relay.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/bytes.h"
#include "platform/shared_block.h"
#include "rpc/server/password_file.h"
#include "rpc/server/rpc_server_loop.h"
#include "rpc/server/tconf_service.h"
#include "rpc/station/command_relay_window.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/station/station_address.h"
#include "rpc/tests/rpc_test_support.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

namespace r = relay;
using Block = std::array<uint8_t, r::kBlockSize>;
using platform::LoadText;
using platform::LoadU16;
using platform::LoadU32;
using platform::StoreText;
using platform::StoreU16;
using platform::StoreU32;

// The one name that the fixture's open function maps to the live command server. Because the
// session table ignores case when matching names, "SERVER-A" reaches the same session.
constexpr const char* kServer = "server-a";

// This machine's host name, as StationAddress puts it in the host field. The buffer is zero-filled
// and one byte is held back, so the name always ends in a terminator.
std::string ThisHost() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}
// Mapped to the ClosingListener, so opening a session succeeds but every call on it fails.
constexpr const char* kDeadServer = "server-gone";

// Accepts TCP connections on a loopback port and closes each at once: every call on
// a client to it fails in the RPC runtime without waiting.
class ClosingListener {
 public:
  // Binding port 0 on loopback lets the system pick a free port, which getsockname then reads
  // back.
  ClosingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The 50 ms poll means the thread sees stop_ within that time, so the destructor's join
    // returns.
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
          int c = ::accept(fd_, nullptr, nullptr);
          if (c >= 0) ::close(c);
        }
      }
    });
  }
  ~ClosingListener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RpcCommandRelay : public ::testing::Test {
 protected:
  // SIGPIPE is ignored so that writing to a connection the listener has closed fails with an error
  // instead of ending the test process.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    dir_ = root_.path().string() + "/service/";
    std::filesystem::create_directories(dir_);
    uint32_t status = 0;
    table_ = ConsoleTable::Create(&status);
    ASSERT_TRUE(table_);
    server_ = std::make_unique<CommandServer>(table_.get(), &service_, dir_);
    RpcService::Failure failure;
    tconf_ = TconfService::Create(server_.get(), &failure);
    ASSERT_TRUE(tconf_);
    // The RPC server loop runs on its own thread, so the relay's blocking calls from the test
    // thread get answers.
    thread_ = std::thread([this] { loop_.Run(); });
    // Each call adds to opens_, which shows whether opens share a client. Unknown names, the empty
    // one included, get nullptr.
    relay_ = std::make_unique<CommandRelay>(
        [this](const std::string& server, std::chrono::seconds timeout) -> std::unique_ptr<TconfClient> {
          ++opens_;
          if (server == kServer) return TconfClient::OpenLoopback(tconf_->port(), timeout);
          if (server == kDeadServer) return TconfClient::OpenLoopback(dead_.port(), timeout);
          return nullptr;
        });
  }

  // The relay goes first and closes its clients while the server still runs. The loop is then
  // stopped and joined before the TCONF service is destroyed.
  void TearDown() override {
    relay_.reset();
    loop_.Stop();
    if (thread_.joinable()) thread_.join();
    tconf_.reset();
  }

  // A block naming the server and the relay session's handle and key.
  static Block For(uint32_t command, uint32_t handle, uint32_t key = 0,
                   const std::string& server = kServer) {
    // Every field not set below stays zero.
    Block b{};
    StoreU32(b.data() + r::kCommand, command);
    StoreText(b.data() + r::kTransport, r::kTransportSize, "TCP");
    StoreText(b.data() + r::kServerName, r::kServerNameSize, server);
    StoreU32(b.data() + r::kIdentity, handle);
    StoreU32(b.data() + r::kKey, key);
    return b;
  }

  // Gives the status and the handle the relay wrote. On success the relay also writes back the
  // server name, which is compared regardless of case.
  uint32_t Open(const std::string& server, uint32_t* handle) {
    Block b = For(r::kOpenSession, 0, 0, server);
    uint32_t status = relay_->Management(b.data());
    *handle = LoadU32(b.data() + r::kOpenHandle);
    if (status == 0) {
      EXPECT_TRUE(SameText(LoadText(b.data() + r::kOpenName, r::kOpenNameSize), server));
    }
    return status;
  }

  uint32_t Logon(uint32_t handle, const std::string& text, uint32_t* key) {
    Block b = For(r::kLogon, handle);
    // Login kind 1, with the length of the text that follows.
    StoreU16(b.data() + r::kLoginKind, 1);
    StoreU16(b.data() + r::kLoginLength, static_cast<uint16_t>(text.size()));
    StoreText(b.data() + r::kLoginText, r::kLoginTextSize, text);
    uint32_t status = relay_->Management(b.data());
    *key = LoadU32(b.data() + r::kKey);
    return status;
  }

  uint32_t Send(Block& b) { return relay_->Management(b.data()); }

  // The level goes in the command field, and the packet from test::Request fills the command
  // buffer before the block takes the client path.
  uint32_t Request(uint32_t handle, uint32_t key, uint32_t level, uint32_t code, Block* out = nullptr) {
    Block b = For(level, handle, key);
    auto request = test::Request(code);
    std::copy(request.begin(), request.end(), b.begin() + r::kBuffer);
    uint32_t status = relay_->ClientRequest(b.data());
    if (out) *out = b;
    return status;
  }

  static Block WithAddress(Block b, const std::string& address, const std::string& host = "",
                           const std::string& transport = "TCP") {
    // Writes the console address, in its byte form, at the block's address field.
    ConsoleAddr{address, host, transport}.ToBytes(b.data() + r::kAddress);
    return b;
  }

  // Declared first, so the temporary directory outlives every other member.
  vmr::testing::TempRoot root_;
  std::string dir_;
  test::FakeService service_;
  std::unique_ptr<ConsoleTable> table_;
  std::unique_ptr<CommandServer> server_;
  std::unique_ptr<TconfService> tconf_;
  RpcServerLoop loop_;
  std::thread thread_;
  // Declared before relay_, so the relay and its clients to this listener are destroyed before the
  // listener stops.
  ClosingListener dead_;
  int opens_ = 0;
  std::unique_ptr<CommandRelay> relay_;
};

TEST_F(RpcCommandRelay, OpensOfOneServerShareOneClient) {
  uint32_t first = 0, second = 0, key = 0;
  ASSERT_EQ(Open(kServer, &first), 0u);
  // A second open under another case finds the same entry: the same handle and only one call to
  // the open function.
  ASSERT_EQ(Open("SERVER-A", &second), 0u);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(opens_, 1);

  Block close = For(r::kCloseSession, first);
  // The first close drops one of the two references, so the entry stays open.
  ASSERT_EQ(Send(close), 0u);
  EXPECT_EQ(Logon(first, "CEHED ", &key), 0u);  // the other open still works
  ASSERT_EQ(Send(close), 0u);
  // After the second close the entry is freed, and its handle is no longer known.
  EXPECT_EQ(relay_->sessions().OpenCount(), 0u);
  EXPECT_EQ(Logon(first, "CEHED ", &key), r::kStatusSessionNotFound);
}

TEST_F(RpcCommandRelay, RefusalsOfTheRelayItself) {
  uint32_t handle = 0;
  // The open function returns nullptr for this name, which the relay answers with its open failure
  // code.
  EXPECT_EQ(Open("server-unknown", &handle), r::kStatusOpenFailed);
  // A console that names no server gets no client, and the relay goes on.
  EXPECT_EQ(Open("", &handle), r::kStatusOpenFailed);
  ASSERT_EQ(Open(kServer, &handle), 0u);
  // Values outside the relay's commands, at both ends of the range and within it.
  for (uint32_t command : {0u, 17u, 0xffffffffu}) {
    Block b = For(command, handle);
    EXPECT_EQ(Send(b), r::kStatusUnknownCommand) << command;
  }
  // Only one session is open, so handle + 1 names none.
  Block logoff = For(r::kLogoff, handle + 1);
  EXPECT_EQ(Send(logoff), r::kStatusSessionNotFound);
  EXPECT_EQ(Request(handle + 1, 0, kLevelRead, api::kCmdGetTimeStamp), r::kStatusSessionNotFound);
}

TEST_F(RpcCommandRelay, LogonScramblesThePasswordAndServerStatusesComeBackUnchanged) {
  ASSERT_TRUE(WritePasswordFile(PasswordFilePath(dir_), "Secret7"));
  uint32_t handle = 0, key = 0;
  ASSERT_EQ(Open(kServer, &handle), 0u);
  // The server's own wrong-password status passes through the relay unchanged.
  EXPECT_EQ(Logon(handle, "SUPERUSER Secret8", &key), kStatusWrongPassword);
  EXPECT_EQ(Logon(handle, "SUPERUSER Secret7", &key), 0u);
  EXPECT_NE(key, 0u);
  // The station announced itself with the address its connection to the server
  // comes from (the server is on loopback here).
  const size_t slot = server_->sessions().FindSession(handle, key);
  ASSERT_NE(slot, SessionTable::kNoSlot);
  EXPECT_EQ(platform::LoadText(server_->sessions().slot(slot).address.data(), kSessionAddressSize),
            "127.0.0.1");
  EXPECT_EQ(server_->sessions().slot(slot).privilege, kPrivilegeSuperuser);

  // A password longer than any password is refused before anything is sent.
  EXPECT_EQ(Logon(handle, "SUPERUSER " + std::string(32, 'p'), &key), kStatusWrongPassword);
  // An unknown user name gets the server's status.
  EXPECT_EQ(Logon(handle, "guest", &key), kStatusUnknownUser);
}

TEST_F(RpcCommandRelay, PrivilegeAndPasswordCommands) {
  ASSERT_TRUE(WritePasswordFile(PasswordFilePath(dir_), "Secret7"));
  uint32_t handle = 0, key = 0;
  ASSERT_EQ(Open(kServer, &handle), 0u);
  ASSERT_EQ(Logon(handle, "SUPERUSER Secret7", &key), 0u);

  Block read_only = For(r::kSetReadOnly, handle, key);
  ASSERT_EQ(Send(read_only), 0u);
  // While privilege is read-only, a write-level request is refused.
  EXPECT_EQ(Request(handle, key, kLevelWrite, api::kCmdRescanSCSI), kStatusPrivilegeTooLow);
  Block read_write = For(r::kSetReadWrite, handle, key);
  // The password is needed again to get write access back.
  StoreText(read_write.data() + r::kPassword, r::kPasswordSize, "Secret7");
  ASSERT_EQ(Send(read_write), 0u);
  EXPECT_EQ(Request(handle, key, kLevelWrite, api::kCmdRescanSCSI), 0u);

  Block guest = For(r::kGuestManagement, handle, key);
  StoreU16(guest.data() + r::kGuestOperation, kGuestDisable);
  // The flag is preset to 7 so the test shows the relay overwriting it with the server's answer, 0
  // here.
  StoreU16(guest.data() + r::kGuestFlag, 7);
  ASSERT_EQ(Send(guest), 0u);
  EXPECT_EQ(LoadU16(guest.data() + r::kGuestFlag), 0);
  EXPECT_FALSE(server_->cehed_enabled());

  Block timeout = For(r::kChangeLogonTimeout, handle, key);
  // 900 reaches the server session's time-out unchanged.
  StoreU32(timeout.data() + r::kTimeout, 900);
  ASSERT_EQ(Send(timeout), 0u);
  EXPECT_EQ(server_->sessions().slot(server_->sessions().FindSession(handle, key)).timeout, 900u);

  Block change = For(r::kChangePassword, handle, key);
  StoreText(change.data() + r::kOldPassword, r::kOldPasswordSize, "Secret7");
  // One that a logon could never give whole is refused with the server's status.
  StoreText(change.data() + r::kNewPassword, r::kNewPasswordSize, "Fresh 9z");
  // A blank in the new password gets the server's status.
  EXPECT_EQ(Send(change), kStatusPasswordHasBlank);
  StoreText(change.data() + r::kNewPassword, r::kNewPasswordSize, "Fresh9z");
  ASSERT_EQ(Send(change), 0u);
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(PasswordFilePath(dir_), &plain));
  EXPECT_EQ(plain, "Fresh9z");

  Block logoff = For(r::kLogoff, handle, key);
  ASSERT_EQ(Send(logoff), 0u);
  // A second logoff finds no server session and gets the server's status.
  EXPECT_EQ(Send(logoff), kStatusSessionUnknown);
}

TEST_F(RpcCommandRelay, ActiveConsoleIsThisStation) {
  uint32_t handle = 0, key = 0;
  ASSERT_EQ(Open(kServer, &handle), 0u);
  ASSERT_EQ(Logon(handle, "CEHED ", &key), 0u);
  // Event number 77 is set on the server and is expected back as the last event.
  ASSERT_EQ(table_->SetLastEvent(77), 0u);

  // The console names only the transport; the relay fills in the rest.
  Block active = WithAddress(For(r::kNotifyActive, handle, key), "", "", "TCP");
  ASSERT_EQ(Send(active), 0u);
  EXPECT_EQ(LoadU32(active.data() + r::kLastEvent), 77u);
  // The first entry of the server's active list, filled from the address the relay sent.
  ConsoleAddr listed = ConsoleAddr::FromBytes(table_->ActiveEntry(0));
  EXPECT_EQ(listed.address, "127.0.0.1");  // where the server reaches this station
  EXPECT_EQ(listed.host, ThisHost());
  EXPECT_EQ(EntryName(table_->ActiveEntry(0)), kServer);

  Block remove = WithAddress(For(r::kNotifyRemoveActive, handle, key), "", "", "TCP");
  ASSERT_EQ(Send(remove), 0u);
  // Removal clears the entry's name, starting at its first byte.
  EXPECT_EQ(table_->ActiveEntry(0)[kEntryName], 0);

  // Another transport's address is sent as the console gave it. It names no address
  // the server can check, so a session without the password may not list it.
  Block spx = WithAddress(For(r::kNotifyActive, handle, key), "0A0B0C0D", "station-9", "SPX");
  EXPECT_EQ(Send(spx), kStatusPrivilegeTooLow);
  ASSERT_TRUE(WritePasswordFile(PasswordFilePath(dir_), "pw"));
  uint32_t admin_handle = 0, admin_key = 0;
  // Opening kServer again gives back the same shared handle, and the superuser logon on it gets
  // its own key.
  ASSERT_EQ(Open(kServer, &admin_handle), 0u);
  ASSERT_EQ(Logon(admin_handle, "SUPERUSER pw", &admin_key), 0u);
  spx = WithAddress(For(r::kNotifyActive, admin_handle, admin_key), "0A0B0C0D", "station-9", "SPX");
  ASSERT_EQ(Send(spx), 0u);
  EXPECT_EQ(ConsoleAddr::FromBytes(table_->ActiveEntry(0)).address, "0A0B0C0D");
}

TEST_F(RpcCommandRelay, NotificationListAddressesAreResolved) {
  ASSERT_TRUE(WritePasswordFile(PasswordFilePath(dir_), "pw"));
  uint32_t handle = 0, key = 0;
  ASSERT_EQ(Open(kServer, &handle), 0u);
  ASSERT_EQ(Logon(handle, "SUPERUSER pw", &key), 0u);
  // add and remove send only an address with the default transport TCP, so the relay resolves it
  // first.
  auto add = [&](const std::string& given) {
    Block b = WithAddress(For(r::kNotifyAddEntry, handle, key), given);
    return Send(b);
  };
  auto remove = [&](const std::string& given) {
    Block b = WithAddress(For(r::kNotifyRemoveEntry, handle, key), given);
    return Send(b);
  };
  // The list as procedure 7 enumerates it: file order, then -1.
  auto list = [&] {
    std::vector<ConsoleAddr> listed;
    int32_t index = 0;
    // Stops at the -1 end marker, or after 10 entries, so a list that never ends cannot hang the
    // test.
    while (index >= 0 && listed.size() < 10) {
      Block next = For(r::kGetNextNotifyEntry, handle, key);
      // Each call sends the index the previous answer gave, starting from 0.
      StoreU32(next.data() + r::kIndex, static_cast<uint32_t>(index));
      EXPECT_EQ(Send(next), 0u);
      index = platform::LoadI32(next.data() + r::kIndex);
      if (index >= 0) listed.push_back(ConsoleAddr::FromBytes(next.data() + r::kIndexAddress));
    }
    return listed;
  };

  EXPECT_EQ(add("10.4.4.4"), 0u);   // a dotted address is kept
  EXPECT_EQ(add("localhost"), 0u);  // a host name moves to the host field
  // A name under ".invalid" never resolves, and the relay gives its host-unknown code.
  EXPECT_EQ(add("no-such-host.invalid"), r::kStatusHostUnknown);
  auto listed = list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].address, "10.4.4.4");
  EXPECT_EQ(listed[0].host, "");
  EXPECT_EQ(listed[1].address, "127.0.0.1");
  EXPECT_EQ(listed[1].host, "localhost");

  ASSERT_EQ(remove("localhost"), 0u);
  EXPECT_EQ(list().size(), 1u);
  // No address at all: this station, as the server reaches it.
  ASSERT_EQ(add(""), 0u);
  listed = list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].address, "127.0.0.1");
  EXPECT_EQ(listed[1].host, ThisHost());
}

TEST_F(RpcCommandRelay, ClientRequestsCarryThePacketBothWays) {
  uint32_t handle = 0, key = 0;
  ASSERT_EQ(Open(kServer, &handle), 0u);
  ASSERT_EQ(Logon(handle, "CEHED ", &key), 0u);
  // The fake service answers with this status and writes this word into the reply's payload.
  service_.answer = api::kStatusEndOfEnumeration;
  service_.reply_word = 0xfeedu;
  Block out;
  EXPECT_EQ(Request(handle, key, kLevelRead, api::kCmdGetNextJob, &out), api::kStatusEndOfEnumeration);
  ASSERT_EQ(service_.codes.size(), 1u);
  EXPECT_EQ(service_.codes[0], static_cast<uint32_t>(api::kCmdGetNextJob));
  // Both the payload word and the status word come back inside the block's buffer.
  EXPECT_EQ(LoadU32(out.data() + r::kBuffer + api::kReqPayload), 0xfeedu);
  EXPECT_EQ(LoadU32(out.data() + r::kBuffer + api::kReqStatus), api::kStatusEndOfEnumeration);
}

TEST_F(RpcCommandRelay, CallsThatFailInTheRuntimeGiveTheCommandsCode) {
  uint32_t handle = 0;
  // The open succeeds because the listener accepts connections; every call after that fails when
  // the connection is closed.
  ASSERT_EQ(Open(kDeadServer, &handle), 0u);
  struct Case {
    uint32_t command;
    uint32_t failure;
  } cases[] = {{r::kLogon, r::kStatusLogonFailed},
               {r::kLogoff, r::kStatusLogoffFailed},
               {r::kNotifyActive, r::kStatusNotifyActiveFailed},
               {r::kNotifyRemoveActive, r::kStatusNotifyRemoveActiveFailed},
               {r::kNotifyAddEntry, r::kStatusNotifyAddFailed},
               {r::kNotifyRemoveEntry, r::kStatusNotifyRemoveFailed},
               {r::kGetNextNotifyEntry, r::kStatusGetNextNotifyFailed},
               {r::kSetReadOnly, r::kStatusSetReadOnlyFailed},
               {r::kSetReadWrite, r::kStatusSetReadWriteFailed},
               {r::kGuestManagement, r::kStatusGuestFailed},
               {r::kChangeLogonTimeout, r::kStatusTimeoutFailed},
               {r::kChangePassword, r::kStatusChangePasswordFailed}};
  for (const Case& c : cases) {
    // Each block carries a key and an address, so any command that reads them finds them filled.
    Block b = WithAddress(For(c.command, handle, 1), "10.1.1.1");
    if (c.command == r::kLogon) {
      // The same login text as the other tests, with its length of 6.
      StoreText(b.data() + r::kLoginText, r::kLoginTextSize, "CEHED ");
      StoreU16(b.data() + r::kLoginLength, 6);
    }
    EXPECT_EQ(Send(b), c.failure) << c.command;
  }
  // A client request to the closed server gets the relay's command failure code.
  EXPECT_EQ(Request(handle, 1, kLevelRead, api::kCmdGetTimeStamp), r::kStatusCommandFailed);
  // Time-outs apply to the client and to every later one.
  Block timeout = For(r::kSetCallTimeout, handle, 150);
  // For set-call-timeout the key field carries the seconds, 150 here.
  ASSERT_EQ(Send(timeout), 0u);
  EXPECT_EQ(relay_->call_timeout(), std::chrono::seconds(150));
}

// Whatever another process leaves in the block, every text and count is read within
// its field: random blocks get answers and the relay keeps serving.
TEST_F(RpcCommandRelay, RandomBlocksAreAnsweredSafely) {
  uint32_t handle = 0, key = 0;
  ASSERT_EQ(Open(kServer, &handle), 0u);
  // A fixed seed makes every run send the same blocks.
  std::mt19937 random(20240611);
  for (int i = 0; i < 300; ++i) {
    Block b;
    for (uint8_t& byte : b) byte = static_cast<uint8_t>(random());
    // Every command but open and close, on the open session.
    StoreU32(b.data() + r::kCommand, 3 + random() % 14);
    // The identity is forced to the open handle, so each command reaches the session instead of
    // stopping at an unknown handle.
    StoreU32(b.data() + r::kIdentity, handle);
    // The key carries the time-out in seconds; it is forced to 25 so that random bytes cannot set
    // a very long one for the calls that follow.
    if (LoadU32(b.data() + r::kCommand) == r::kSetCallTimeout) StoreU32(b.data() + r::kKey, 25);
    Send(b);
    for (uint8_t& byte : b) byte = static_cast<uint8_t>(random());
    StoreU32(b.data() + r::kIdentity, handle);
    relay_->ClientRequest(b.data());
  }
  // After 300 rounds of random blocks, the session and the relay still work.
  EXPECT_EQ(Logon(handle, "CEHED ", &key), 0u);
}

TEST(RpcCommandRelayWindow, AnswersFromTheBlockOnceItExists) {
  vmr::testing::TempRoot root;
  // The open function always returns nullptr, so every open fails.
  CommandRelay relay([](const std::string&, std::chrono::seconds) { return nullptr; });
  RelayLoop loop;
  auto window = CommandRelayWindow::Create(&relay, &loop);
  ASSERT_TRUE(window);
  // The window is found by the relay's class and title.
  EXPECT_EQ(platform::FindWindow(std::string(r::kWindowClass), std::string(r::kWindowTitle)),
            window->endpoint().handle());
  EXPECT_EQ(window->management_message(), platform::RegisterWindowMessage(r::kManagementMessageName));

  // Sent from the window's own thread, the messages run at once.
  int64_t answer = 0;
  const auto handle = window->endpoint().handle();
  ASSERT_EQ(platform::SendMessage(handle, window->management_message(), 0, 0, 1000, &answer), 0);
  // Until the shared block exists, the relay answers kStatusNoBlock.
  EXPECT_EQ(answer, r::kStatusNoBlock);

  auto block = platform::SharedBlock::Create(r::kBlockName, r::kBlockSize);
  ASSERT_TRUE(block);
  // 17 is not a command, as in RefusalsOfTheRelayItself.
  StoreU32(block->data() + r::kCommand, 17);
  ASSERT_EQ(platform::SendMessage(handle, window->management_message(), 0, 0, 1000, &answer), 0);
  EXPECT_EQ(answer, r::kStatusUnknownCommand);
  StoreU32(block->data() + r::kCommand, r::kOpenSession);
  StoreText(block->data() + r::kServerName, r::kServerNameSize, "server-b");
  ASSERT_EQ(platform::SendMessage(handle, window->management_message(), 0, 0, 1000, &answer), 0);
  EXPECT_EQ(answer, r::kStatusOpenFailed);
  // No session was ever opened, so the client message finds none.
  ASSERT_EQ(platform::SendMessage(handle, window->client_message(), 0, 0, 1000, &answer), 0);
  EXPECT_EQ(answer, r::kStatusSessionNotFound);

  // The close message ends the window and the loop.
  ASSERT_EQ(platform::SendMessage(handle, platform::kWmClose, 0, 0, 1000, &answer), 0);
  EXPECT_TRUE(window->endpoint().destroyed());
  EXPECT_TRUE(loop.Run(window->endpoint()));
}

}  // namespace
}  // namespace vmr::rpc
