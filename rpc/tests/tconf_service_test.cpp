/*
 * Drives a TconfService over a real loopback connection and checks both what crosses the wire and
 * what reaches the fake service behind it. Each test gets a fresh fixture: a temporary service
 * directory, a console table, a CommandServer over the fake service, the TconfService built on it,
 * a server loop on its own thread, and a TconfClient on the service's port. Most tests log on
 * first and pass the returned key on every later call. Raw-word calls skip the client's encoders
 * to send malformed arguments, and plain sockets send broken or random byte streams; refused input
 * must never reach the fake service, and the server must keep answering.
 */
#include "rpc/server/tconf_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "rpc/server/password_file.h"
#include "rpc/server/rpc_server_loop.h"
#include "rpc/station/tconf_client.h"
#include "rpc/tests/rpc_test_support.h"
#include "rpc/tests/rpc_wire_support.h"
#include "rpc/wire/tconf_wire.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::Caller;
using test::Console;
using test::RawCall;
using test::RawWords;

constexpr std::chrono::seconds kTimeout{25};

class RpcTconfWire : public ::testing::Test {
 protected:
  // SIGPIPE is ignored first because several tests close sockets the server may still write to;
  // such a write then fails with an error instead of ending the test process.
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
    // From here the loop serves on its own thread until TearDown stops it; the client can only be
    // opened once the service exists and its port is known.
    thread_ = std::thread([this] { loop_.Run(); });
    client_ = TconfClient::OpenLoopback(tconf_->port(), kTimeout);
    ASSERT_TRUE(client_);
  }

  // The order matters: the client closes while the loop still serves, and the loop thread is
  // joined before the service is destroyed, so no dispatch can reach a freed TconfService.
  void TearDown() override {
    client_.reset();
    loop_.Stop();
    if (thread_.joinable()) thread_.join();
    tconf_.reset();
  }

  // Logs on as "server-a" with identity 42 from the given console address and copies the returned
  // key into the session so that later calls on it are accepted. A failed logon is reported, but
  // the session is still returned with key 0.
  CallerSession LogonCehed(const std::string& address = "10.0.0.5") {
    CallerSession caller = Caller("server-a", 42);
    LoginText login{1, 6, "CEHED "};
    uint32_t key = 0;
    auto reply = client_->Logon(caller, &login, 0, Console(address).Bytes(), &key);
    EXPECT_TRUE(reply.ok()) << reply.rpc << " " << std::hex << reply.status;
    caller.key = key;
    return caller;
  }

  // Leading long, session record and key as raw words.
  static std::vector<uint32_t> Header(uint32_t lead, const CallerSession& caller) {
    std::vector<uint32_t> words{lead};
    for (uint8_t c : caller.name) words.push_back(c);
    words.push_back(caller.identity);
    words.push_back(caller.key);
    return words;
  }

  // A procedure-70 call with a buffer of `length` bytes.
  static RawWords CommandCall(uint32_t lead, const CallerSession& caller, uint32_t length) {
    RawWords raw{Header(lead, caller)};
    raw.words.push_back(kLevelRead);
    raw.words.push_back(1);  // buffer present
    auto request = test::Request(api::kCmdGetTimeStamp);
    std::string bytes(reinterpret_cast<const char*>(request.data()), request.size());
    // resize pads the encoded request with zeros, or cuts it, to exactly `length` bytes; 768 is
    // accepted, while 769 and 100 are the refused cases below.
    bytes.resize(length, '\0');
    test::AppendOpaque(&raw.words, bytes);
    return raw;
  }

  vmr::testing::TempRoot root_;
  std::string dir_;
  test::FakeService service_;
  std::unique_ptr<ConsoleTable> table_;
  std::unique_ptr<CommandServer> server_;
  std::unique_ptr<TconfService> tconf_;
  RpcServerLoop loop_;
  std::thread thread_;
  std::unique_ptr<TconfClient> client_;
};

// Each of the 64 name bytes takes a whole 4-byte XDR word and one more word follows, so the
// encoding is 64*4+4 = 260 bytes.
TEST_F(RpcTconfWire, NameTravelsAsSixtyFourWords) {
  SessionRecord record{};
  std::memset(record.name, 'n', sizeof record.name);
  char buf[512];
  XDR xdrs;
  xdrmem_create(&xdrs, buf, sizeof buf, XDR_ENCODE);
  ASSERT_TRUE(xdr_SessionRecord(&xdrs, &record));
  EXPECT_EQ(xdr_getpos(&xdrs), 64u * 4 + 4);
  xdr_destroy(&xdrs);
}

TEST_F(RpcTconfWire, LogonAndRequestRoundTrip) {
  EXPECT_EQ(client_->Null().rpc, RPC_SUCCESS);
  CallerSession caller = LogonCehed();
  EXPECT_NE(caller.key, 0u);
  // The reply travels back through the same buffer: after the call, its payload word holds
  // reply_word.
  service_.reply_word = 0x1234;
  auto buffer = test::Request(api::kCmdGetTimeStamp);
  auto reply = client_->Command(caller, kLevelRead, buffer.data());
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(platform::LoadU32(buffer.data() + api::kReqPayload), 0x1234u);
  EXPECT_EQ(service_.codes, std::vector<uint32_t>{api::kCmdGetTimeStamp});

  // The service's own status comes back with the reply.
  service_.answer = api::kStatusEndOfEnumeration;
  // A non-zero service status still gives RPC_SUCCESS; it appears both in reply.status and in the
  // buffer's status word.
  reply = client_->Command(caller, kLevelRead, buffer.data());
  EXPECT_EQ(reply.rpc, RPC_SUCCESS);
  EXPECT_EQ(reply.status, api::kStatusEndOfEnumeration);
  EXPECT_EQ(platform::LoadU32(buffer.data() + api::kReqStatus), api::kStatusEndOfEnumeration);
}

TEST_F(RpcTconfWire, EveryProcedureAnswersOnTheWire) {
  // This file holds the password that the privilege and password calls below are checked against;
  // each scrambled text travels with the seed it was made with.
  ASSERT_TRUE(WritePasswordFile(PasswordFilePath(dir_), "Secret1"));
  CallerSession caller = LogonCehed();
  const uint16_t seed = 61;
  const std::string scrambled = test::ScrambledWith("Secret1", seed);
  EXPECT_TRUE(client_->SetReadWritePrivilege(caller, &scrambled, seed).ok());
  EXPECT_TRUE(client_->SetReadOnlyPrivilege(caller).ok());
  EXPECT_TRUE(client_->SetReadWritePrivilege(caller, &scrambled, seed).ok());
  // 7 is a sentinel that the query overwrites with 1; likewise 99 below becomes 0.
  uint16_t flag = 7;
  EXPECT_TRUE(client_->GuestManagement(caller, kGuestQuery, &flag).ok());
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(client_->ChangeLogonTimeout(caller, 125).ok());

  auto station = Console("10.0.0.5").Bytes();
  uint32_t last = 99;
  EXPECT_TRUE(client_->NotifyActive(caller, &station, &last).ok());
  EXPECT_EQ(last, 0u);
  EXPECT_TRUE(client_->NotifyAddEntry(caller, &station).ok());
  int32_t index = 0, next = 0;
  ConsoleAddressBytes entry{};
  // One entry was added, so from index 0 the next index comes back as 1 and the entry decodes to
  // 10.0.0.5.
  EXPECT_TRUE(client_->GetNextNotifyEntry(caller, &index, &next, &entry).ok());
  EXPECT_EQ(next, 1);
  EXPECT_EQ(ConsoleAddr::FromBytes(entry.data()).address, "10.0.0.5");
  EXPECT_TRUE(client_->NotifyRemoveEntry(caller, &station).ok());
  EXPECT_TRUE(client_->NotifyRemoveActive(caller, &station).ok());
  EXPECT_EQ(client_->NotifyActive(caller, nullptr, &last).status, kStatusAddressEmpty);

  const std::string new_scrambled = test::ScrambledWith("Secret2", seed);
  EXPECT_TRUE(client_->ChangePassword(caller, &scrambled, &new_scrambled, seed).ok());
  // After ChangePassword the old scrambled text is refused, and a second logoff finds no session.
  EXPECT_EQ(client_->SetReadWritePrivilege(caller, &scrambled, seed).status, kStatusWrongPassword);
  EXPECT_TRUE(client_->Logoff(caller).ok());
  EXPECT_EQ(client_->Logoff(caller).status, kStatusSessionUnknown);

  uint32_t key = 0;
  EXPECT_EQ(client_->Logon(caller, nullptr, 0, station, &key).status, kStatusUnknownUser);
}

TEST_F(RpcTconfWire, UnknownProceduresAreUnavailable) {
  // 69 and 71 sit on either side of procedure 70. The Null call afterwards shows that a refused
  // procedure leaves the connection usable.
  for (uint32_t proc : {13u, 69u, 71u, 1000u}) {
    EXPECT_EQ(RawCall(client_->handle(), proc, RawWords{}, nullptr), RPC_PROCUNAVAIL) << proc;
  }
  EXPECT_EQ(client_->Null().rpc, RPC_SUCCESS);
}

TEST_F(RpcTconfWire, UndecodableArgumentsReachNoProcedure) {
  CallerSession caller = LogonCehed();
  struct Case {
    const char* what;
    uint32_t proc;
    RawWords args;
  };
  // Each case breaks one argument rule and must fail in decoding, so no procedure runs: the
  // leading long must be 0, the buffer must be present, at most 768 bytes and not shorter than a
  // request, the password at most 32 bytes, and the login text at most 64 bytes.
  std::vector<Case> cases;
  cases.push_back({"leading long 1", kProcCommand, CommandCall(1, caller, 768)});
  cases.push_back({"leading long -1", kProcCommand, CommandCall(0xffffffff, caller, 768)});
  cases.push_back({"buffer over 768", kProcCommand, CommandCall(0, caller, 769)});
  cases.push_back({"buffer under a packet", kProcCommand, CommandCall(0, caller, 100)});
  RawWords absent{Header(0, caller)};
  absent.words.push_back(kLevelRead);
  absent.words.push_back(0);  // no buffer
  cases.push_back({"no buffer", kProcCommand, absent});
  cases.push_back({"cut short", kProcCommand, RawWords{Header(0, caller)}});
  RawWords password{Header(0, caller)};
  password.words.push_back(1);
  test::AppendOpaque(&password.words, std::string(33, 'p'));
  password.words.push_back(5);
  cases.push_back({"password over 32", kProcSetReadWrite, password});
  // Hand-built logon arguments: a zero leading long, 65 words of name and identity, three words,
  // 65 bytes of login text (one over the limit), and zero words after it.
  RawWords login{{0}};
  for (int i = 0; i < 65; ++i) login.words.push_back(0);  // name and identity
  login.words.push_back(1);
  login.words.push_back(1);
  login.words.push_back(65);
  test::AppendOpaque(&login.words, "CEHED " + std::string(59, 'x'));
  login.words.push_back(0);
  for (int i = 0; i < 136; ++i) login.words.push_back(0);
  cases.push_back({"login text over 64", kProcLogon, login});
  RawWords lead_logoff{Header(7, caller)};
  cases.push_back({"logoff with leading long 7", kProcLogoff, lead_logoff});

  for (const Case& c : cases) {
    EXPECT_EQ(RawCall(client_->handle(), c.proc, c.args, nullptr), RPC_CANTDECODEARGS) << c.what;
  }
  EXPECT_TRUE(service_.codes.empty());
  // The session survived every one of them, the logoff included.
  uint32_t status = 1;
  // status starts at 1 so that reading 0 proves the server wrote it; the 768-byte buffer is the
  // largest accepted.
  EXPECT_EQ(RawCall(client_->handle(), kProcCommand, CommandCall(0, caller, 768), &status),
            RPC_SUCCESS);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(service_.codes.size(), 1u);
}

// One connection stops partway through its input and another sends all-ones header bytes. Both
// stay open while Null and a logon from the client are answered, which shows that the single loop
// keeps serving others.
TEST_F(RpcTconfWire, HalfARecordDoesNotHoldUpOthers) {
  int stalled = test::ConnectLoopback(tconf_->port());
  ASSERT_GE(stalled, 0);
  const uint8_t partial[] = {0x80, 0x00, 0x03, 0xe8, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(::send(stalled, partial, sizeof partial, 0), static_cast<ssize_t>(sizeof partial));
  int flood = test::ConnectLoopback(tconf_->port());
  ASSERT_GE(flood, 0);
  const uint8_t huge[] = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0};
  ASSERT_EQ(::send(flood, huge, sizeof huge, 0), static_cast<ssize_t>(sizeof huge));
  EXPECT_EQ(client_->Null().rpc, RPC_SUCCESS);
  LogonCehed();
  ::close(stalled);
  ::close(flood);
  EXPECT_EQ(client_->Null().rpc, RPC_SUCCESS);
}

TEST_F(RpcTconfWire, RandomBytesSmokeTest) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 2048);
  for (int round = 0; round < 300; ++round) {
    int fd = test::ConnectLoopback(tconf_->port());
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(length(random)));
    for (auto& b : bytes) b = static_cast<uint8_t>(byte(random));
    // On every third round with at least 12 bytes, the first three words become a mark claiming
    // the rest of the buffer, then round, then zero; for example, 100 bytes give the mark
    // 0x80000000 | 96.
    if (round % 3 == 0 && bytes.size() >= 12) {
      // A plausible record mark and call header, then garbage.
      const uint32_t size = static_cast<uint32_t>(bytes.size() - 4);
      const uint32_t words[] = {htonl(0x80000000u | size), htonl(static_cast<uint32_t>(round)),
                                htonl(0)};
      std::memcpy(bytes.data(), words, sizeof words);
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
    // Every 50th round confirms that the server still answers.
    if (round % 50 == 0) {
      ASSERT_EQ(client_->Null().rpc, RPC_SUCCESS) << round;
    }
  }
  EXPECT_EQ(client_->Null().rpc, RPC_SUCCESS);
  // This Command is the one code the service should record.
  CallerSession caller = LogonCehed();
  auto buffer = test::Request(api::kCmdGetTimeStamp);
  EXPECT_TRUE(client_->Command(caller, kLevelRead, buffer.data()).ok());
  // Nothing that arrived as garbage reached the service.
  EXPECT_EQ(service_.codes.size(), 1u);
}

}  // namespace
}  // namespace vmr::rpc
