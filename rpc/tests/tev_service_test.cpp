/*
 * Exercises TevService through a loopback RPC client: events sent with SendEvent or as hand-built
 * raw words reach a RecordingSink, and the tests inspect its stored records and its chosen answer.
 * The fixture starts the service without portmapper registration and runs the loop on a thread.
 * Refused arguments and random byte streams must leave the sink empty and the service still
 * answering.
 */
#include "rpc/station/tev_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "rpc/server/event_sender.h"
#include "rpc/server/rpc_server_loop.h"
#include "rpc/tests/rpc_wire_support.h"
#include "rpc/wire/rpc_client.h"
#include "rpc/wire/tev_protocol.h"

namespace vmr::rpc {
namespace {

using test::RawCall;
using test::RawWords;

// Store runs on the loop thread and Records on the test thread, so both take the mutex; Records
// returns a copy. answer is what the caller receives.
class RecordingSink : public EventSink {
 public:
  uint32_t Store(const uint8_t* record) override {
    std::lock_guard<std::mutex> lock(mutex);
    records.emplace_back(record, record + kTevRecordSize);
    return answer;
  }
  std::vector<std::vector<uint8_t>> Records() {
    std::lock_guard<std::mutex> lock(mutex);
    return records;
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> records;
  uint32_t answer = 0;
};

class RpcTevWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    RpcService::Failure failure;
    tev_ = TevService::Create(&sink_, /*portmapper=*/false, &failure);
    ASSERT_TRUE(tev_);
    thread_ = std::thread([this] { loop_.Run(); });
    client_ = OpenLoopbackClient(tev_->port(), kTevProgram, kTevVersion, kCallTimeout);
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    if (client_) clnt_destroy(client_);
    loop_.Stop();
    if (thread_.joinable()) thread_.join();
    tev_.reset();
  }

  // Raw arguments: the leading word, two fixed words, then the event and name as opaque data of
  // the given sizes.
  static RawWords SendEvCall(uint32_t lead, size_t event_size, size_t name_size) {
    RawWords raw{{lead, 0x77, 1}};
    test::AppendOpaque(&raw.words, std::string(event_size, 'e'));
    test::AppendOpaque(&raw.words, std::string(name_size, 'n'));
    return raw;
  }

  RecordingSink sink_;
  std::unique_ptr<TevService> tev_;
  RpcServerLoop loop_;
  std::thread thread_;
  CLIENT* client_ = nullptr;
};

TEST_F(RpcTevWire, RecordArrivesWholeAndTheSinkAnswers) {
  uint8_t record[kTevRecordSize];
  // i*7 wraps at 256 (for example, i=40 stores 24), so any misplaced byte shows in the comparison.
  for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(i * 7);
  sink_.answer = 0x2001c;
  EXPECT_EQ(SendEvent(client_, record), 0x2001cu);
  auto records = sink_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::memcmp(records[0].data(), record, kTevRecordSize), 0);
}

TEST_F(RpcTevWire, ShortRecordIsPaddedWithZeros) {
  uint32_t status = 1;
  // The 10 event bytes fill indexes 0..9 and the 3 name bytes fill kTevName..kTevName+2; the rest
  // is zero.
  ASSERT_EQ(RawCall(client_, kTevProcSendEv, SendEvCall(0, 10, 3), &status), RPC_SUCCESS);
  auto records = sink_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][9], 'e');
  EXPECT_EQ(records[0][10], 0);
  EXPECT_EQ(records[0][kTevName + 2], 'n');
  EXPECT_EQ(records[0][kTevName + 3], 0);
}

TEST_F(RpcTevWire, BadCallsAreRefusedAndServingGoesOn) {
  // The refused cases are a non-zero leading word, an event over 256 bytes, a name over 64 bytes,
  // arguments cut short, and procedure 2; a well-formed call afterwards is stored.
  EXPECT_EQ(RawCall(client_, kTevProcSendEv, SendEvCall(1, 256, 64), nullptr), RPC_CANTDECODEARGS);
  EXPECT_EQ(RawCall(client_, kTevProcSendEv, SendEvCall(0, 257, 64), nullptr), RPC_CANTDECODEARGS);
  EXPECT_EQ(RawCall(client_, kTevProcSendEv, SendEvCall(0, 256, 65), nullptr), RPC_CANTDECODEARGS);
  EXPECT_EQ(RawCall(client_, kTevProcSendEv, RawWords{{0, 0, 0}}, nullptr), RPC_CANTDECODEARGS);
  EXPECT_EQ(RawCall(client_, 2, RawWords{}, nullptr), RPC_PROCUNAVAIL);
  EXPECT_TRUE(sink_.Records().empty());
  EXPECT_EQ(RawCall(client_, kTevProcNull, RawWords{}, nullptr), RPC_SUCCESS);
  uint8_t record[kTevRecordSize] = {};
  EXPECT_EQ(SendEvent(client_, record), 0u);
  EXPECT_EQ(sink_.Records().size(), 1u);
}

TEST_F(RpcTevWire, RandomBytesSmokeTest) {
  std::mt19937 random(77);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 1024);
  for (int round = 0; round < 300; ++round) {
    int fd = test::ConnectLoopback(tev_->port());
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(length(random)));
    for (auto& b : bytes) b = static_cast<uint8_t>(byte(random));
    // On even rounds a mark claims exactly the bytes after it.
    if (round % 2 == 0 && bytes.size() >= 4) {
      const uint32_t mark = htonl(0x80000000u | static_cast<uint32_t>(bytes.size() - 4));
      std::memcpy(bytes.data(), &mark, sizeof mark);
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
  EXPECT_EQ(RawCall(client_, kTevProcNull, RawWords{}, nullptr), RPC_SUCCESS);
  uint8_t record[kTevRecordSize] = {};
  EXPECT_EQ(SendEvent(client_, record), 0u);
  EXPECT_EQ(sink_.Records().size(), 1u);
}

TEST(RpcTevClient, MissingClientGivesSixteen) {
  uint8_t record[kTevRecordSize] = {};
  EXPECT_EQ(SendEvent(nullptr, record), 16u);
}

// Accepted addresses have four decimal parts, each 0..255, with the first part at most 223.
TEST(RpcHostText, DottedClassAbcAddresses) {
  struct Case {
    const char* host;
    bool dotted;
  } cases[] = {
      {"10.1.2.3", true},    {"127.0.0.1", true},   {"223.255.255.255", true},
      {"224.1.2.3", false},  {"10.1.2", false},     {"10.1.2.3.4", false},
      {"256.1.2.3", false},  {"10.1.2.3 ", false},  {"a.b.c.d", false},
      {"station", false},    {"", false},           {"10..2.3", false},
      {"1000.1.2.3", false}, {"10.1.2.-3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsClassAbcAddress(c.host), c.dotted) << c.host;
}

}  // namespace
}  // namespace vmr::rpc
