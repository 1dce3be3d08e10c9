// The client's connection to the service: finding it, connecting, one exchange at a
// time, and never hanging on a service that has gone.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/client_transport.h"
#include "api/service_endpoint.h"
#include "api/tests/forked_service.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "platform/message_pipe.h"
#include "platform/registry.h"
#include "platform/shared_block.h"
#include "platform/sync_objects.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::api {
namespace {

using test::ForkedService;
using test::WaitFor;

constexpr uint32_t kFlagsServer = 4;  // what the servers' programs pass

// Every test leaves the process's connection closed, so tests may share one process.
class ClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    vxmApiTerminate();
    service_.reset();
  }
  ForkedService& Serve(test::Handler handler = test::StandardHandler) {
    service_ = std::make_unique<ForkedService>(std::move(handler));
    EXPECT_TRUE(service_->serving());
    return *service_;
  }

  testing::TempRoot root_;
  std::unique_ptr<ForkedService> service_;
};

// ---- Finding the service ----

TEST(ReplyPipeNameTest, BaseFollowedByEightLowerCaseHexDigits) {
  EXPECT_EQ(ReplyPipeName("B", 0x1a4), "B000001a4");
  EXPECT_EQ(ReplyPipeName("VMRArrayReply", 0xabcdef12), "VMRArrayReplyabcdef12");
}

TEST(SequenceCounterTest, RunsFromZeroTo7fffAndWraps) {
  SequenceCounter counter;
  EXPECT_EQ(counter.Take(), 0u);
  for (uint32_t expected = 1; expected <= kSequenceMask; ++expected) {
    ASSERT_EQ(counter.Take(), expected);
  }
  EXPECT_EQ(counter.Take(), 0u);  // the 32,769th packet
  EXPECT_EQ(counter.Take(), 1u);
}

TEST_F(ClientTest, SharedMemNameIsFoundWhateverItsCaseAndPosition) {
  using platform::Registry;
  EXPECT_EQ(ReadSharedMemName(), std::nullopt);  // no key at all
  ASSERT_EQ(Registry::SetString(platform::kLocalMachine, kServiceKey, "ImagePath", "x"), 0);
  EXPECT_EQ(ReadSharedMemName(), std::nullopt);  // a key without the value
  ASSERT_EQ(Registry::SetDword(platform::kLocalMachine, kServiceKey, "Start", 2), 0);
  ASSERT_EQ(Registry::SetString(platform::kLocalMachine, kServiceKey, "sHAREDmEMnAME", "Blk"), 0);
  EXPECT_EQ(ReadSharedMemName(), "Blk");
}

// What the machine holds instead of a service; each must make the single try fail.
enum class Broken { kNothing, kKeyWithoutValue, kValueWithoutBlock, kBlockWithoutMagic };

class BrokenServiceTest : public ClientTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenServiceTest, SingleTryFailsAfterOnePause) {
  using platform::Registry;
  const Broken broken = GetParam();
  if (broken == Broken::kKeyWithoutValue) {
    ASSERT_EQ(Registry::SetString(platform::kLocalMachine, kServiceKey, "DisplayName", "x"), 0);
  }
  if (broken == Broken::kValueWithoutBlock || broken == Broken::kBlockWithoutMagic) {
    ASSERT_EQ(Registry::SetString(platform::kLocalMachine, kServiceKey, kSharedMemNameValue,
                                  "TestBlock"),
              0);
  }
  std::unique_ptr<platform::SharedBlock> block;
  if (broken == Broken::kBlockWithoutMagic) {
    block = platform::SharedBlock::Create("TestBlock", kBlockMinimumSize);
    ASSERT_TRUE(block);
    std::memcpy(block->data(), "zelX", 4);
  }
  testing::FakeClock clock;
  uint16_t major = 0, minor = 0;
  EXPECT_EQ(vxmApiInitialize(kInitSingleTry, &major, &minor), kStatusNotConnected);
  EXPECT_EQ(clock.SleepCount(), 1);
  EXPECT_EQ(clock.TotalSlept(), std::chrono::milliseconds(2000));
  EXPECT_FALSE(ClientTransport::Process().HasState());
  uint32_t stamp = 0;
  EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusNotConnected);
}

INSTANTIATE_TEST_SUITE_P(Machines, BrokenServiceTest,
                         ::testing::Values(Broken::kNothing, Broken::kKeyWithoutValue,
                                           Broken::kValueWithoutBlock,
                                           Broken::kBlockWithoutMagic));

TEST_F(ClientTest, WithoutServiceTenTriesAndTwentySeconds) {
  testing::FakeClock clock;
  uint16_t major = 0, minor = 0;
  EXPECT_EQ(vxmApiInitialize(kFlagsServer, &major, &minor), kStatusNotConnected);
  EXPECT_EQ(clock.SleepCount(), 10);
  EXPECT_EQ(clock.TotalSlept(), std::chrono::milliseconds(20000));
  EXPECT_EQ(major, kLibraryMajor);
  EXPECT_EQ(minor, kLibraryMinor);
}

TEST_F(ClientTest, ConnectsRegistersOnceAndListensOnItsReplyPipe) {
  ForkedService& service = Serve();
  uint16_t major = 0, minor = 0;
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, &major, &minor), kStatusOk);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 1);
  const std::string own = ReplyPipeName(service.names().reply_pipe_base, getpid());
  EXPECT_EQ(ClientTransport::Process().OwnReplyPipeName(), own);
  EXPECT_TRUE(platform::PipeListener::IsPresent(own));

  major = minor = 0;
  EXPECT_EQ(vxmApiInitialize(kFlagsServer, &major, &minor), kStatusOk);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(service.log().Count(kCmdRegisterClient), 1u);

  EXPECT_EQ(vxmApiTerminate(), kStatusOk);
  EXPECT_EQ(service.log().Count(kCmdUnregisterClient), 1u);
  EXPECT_FALSE(platform::PipeListener::IsPresent(own));
  uint32_t stamp = 0;
  EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusNotConnected);
  EXPECT_EQ(vxmApiTerminate(), kStatusNotConnected);
}

TEST_F(ClientTest, RefusedRegistrationLeavesTheLibraryUnconnected) {
  Serve([](ApiRequest& packet, test::ServiceLog& log) {
    test::StandardHandler(packet, log);
    if (platform::LoadU32(packet.data() + kReqCommand) == kCmdRegisterClient) {
      platform::StoreU32(packet.data() + kReqStatus, 0x40000);
    }
    return true;
  });
  uint16_t major, minor;
  EXPECT_EQ(vxmApiInitialize(kInitSingleTry, &major, &minor), kStatusNotConnected);
  EXPECT_FALSE(ClientTransport::Process().HasState());
}

TEST_F(ClientTest, EveryPacketLeavesWithStatusOneLengthWordAndNextSequence) {
  ForkedService& service = Serve();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  uint32_t stamp = 0;
  ASSERT_EQ(vxmGetTimeStamp(0, &stamp), kStatusOk);
  const ApiRequest first = service.log().last;
  ASSERT_EQ(vxmClearServerLog(0), kStatusOk);
  const ApiRequest second = service.log().last;
  for (const ApiRequest* p : {&first, &second}) {
    EXPECT_EQ(platform::LoadU32(p->data() + kReqStatus), kStatusRequestPending);
    EXPECT_EQ(platform::LoadU32(p->data() + kReqLength), kRequestLengthWord);
    EXPECT_EQ(platform::LoadU32(p->data() + kReqProcessId), static_cast<uint32_t>(getpid()));
  }
  EXPECT_EQ(platform::LoadU32(first.data() + kReqCommand), kCmdGetTimeStamp);
  EXPECT_EQ(platform::LoadU32(second.data() + kReqCommand), kCmdClearServerLog);
  EXPECT_EQ(platform::LoadU32(second.data() + kReqSequence),
            (platform::LoadU32(first.data() + kReqSequence) + 1) & kSequenceMask);
}

TEST_F(ClientTest, SubmitRequestKeepsTheCallersSequenceAndFlagsAMismatch) {
  ForkedService& service = Serve([](ApiRequest& packet, test::ServiceLog& log) {
    test::StandardHandler(packet, log);
    if (platform::LoadU32(packet.data() + kReqCommand) == kCmdRescanSCSI) {
      platform::StoreU32(packet.data() + kReqSequence, 0x1234);  // not what was asked
    }
    return true;
  });
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  ApiRequest packet{};
  platform::StoreU32(packet.data(), 0xdeadbeef);  // the first words are the caller's
  platform::StoreU32(packet.data() + kReqSequence, 0x777);
  platform::StoreU32(packet.data() + kReqCommand, kCmdGetTimeStamp);
  platform::StoreU32(packet.data() + kReqLength, kRequestLengthWord);
  platform::StoreU32(packet.data() + kReqStatus, kStatusRequestPending);
  service.log().reply_status.store(0x40006);
  EXPECT_EQ(vxmSubmitRequest(0, &packet), 0x40006u);
  EXPECT_EQ(platform::LoadU32(service.log().last.data() + kReqSequence), 0x777u);
  EXPECT_EQ(platform::LoadU32(service.log().last.data()), 0xdeadbeefu);

  platform::StoreU32(packet.data() + kReqCommand, kCmdRescanSCSI);
  EXPECT_EQ(vxmSubmitRequest(0, &packet), kStatusSequenceMismatch);
}

std::vector<int> g_busy_phases;
void RecordBusy(int phase) { g_busy_phases.push_back(phase); }

TEST_F(ClientTest, BusyHookBracketsEachExchangeButNotAFailedOne) {
  ForkedService& service = Serve();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  g_busy_phases.clear();
  vxmSetBusyHook(RecordBusy);
  uint32_t stamp = 0;
  EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusOk);
  EXPECT_EQ(g_busy_phases, (std::vector<int>{1, 2}));
  service.Kill();
  g_busy_phases.clear();
  EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusNotConnected);
  EXPECT_EQ(g_busy_phases, (std::vector<int>{1}));
  vxmSetBusyHook(nullptr);
}

// ---- One exchange at a time ----

TEST_F(ClientTest, ConcurrentRequestsAndTheEventThreadNeverCrossReplies) {
  // The service answers a log count of n with 2n + 1: a reply taken by the wrong
  // thread shows as a wrong answer or a sequence mismatch.
  ForkedService& service = Serve([](ApiRequest& packet, test::ServiceLog& log) {
    if (platform::LoadU32(packet.data() + kReqCommand) != kCmdGetNumberOfRecordsInServerLog) {
      return test::StandardHandler(packet, log);
    }
    const uint32_t n = platform::LoadU32(packet.data() + kReqPayload + log_request::kCount);
    platform::StoreU32(packet.data() + kReqPayload + log_request::kCount, 2 * n + 1);
    platform::StoreU32(packet.data() + kReqStatus, kStatusOk);
    return true;
  });
  for (int i = 0; i < 50; ++i) service.log().AddEvent();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  std::atomic<int> events{0};
  ASSERT_EQ(vxmRegisterEventCallbackAll(0, 0, [&](const ApiEvent*) { return ++events; }), 0u);

  constexpr int kThreads = 3;
  constexpr uint32_t kRequests = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (uint32_t i = 0; i < kRequests; ++i) {
        uint32_t n = (t + 1) * 100000 + i;
        const uint32_t status = vxmGetNumberOfRecordsInServerLog(0, &n);
        if (status != kStatusOk || n != 2 * ((t + 1) * 100000 + i) + 1) ++wrong;
      }
    });
  }
  // Meanwhile the event thread drains the held events through the same pipe.
  service.SignalNewEvents();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(WaitFor([&] { return events.load() == 50; }));
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), 0u);
}

// ---- A service that goes away ----

TEST_F(ClientTest, ServiceDyingWithTheRequestGivesNotConnected) {
  Serve([](ApiRequest& packet, test::ServiceLog& log) {
    if (platform::LoadU32(packet.data() + kReqCommand) == kCmdGetTimeStamp) _exit(0);
    return test::StandardHandler(packet, log);
  });
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  uint32_t stamp = 0x5555;
  EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusNotConnected);
  EXPECT_EQ(stamp, 0x5555u);
  // The next request finds no service at all.
  EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusNotConnected);
}

TEST_F(ClientTest, TokenHeldWhenTheServiceDiesGivesNotConnected) {
  ForkedService& service = Serve();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  // Another client of this machine holds the token, and then the service dies.
  auto token = platform::Semaphore::Open(service.names().semaphore);
  ASSERT_TRUE(token);
  ASSERT_EQ(token->Wait(0), platform::WaitResult::kSignaled);
  service.Kill();
  uint32_t stamp = 0;
  EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusNotConnected);
}

// A service that is alive but holds a request (stopped, say) keeps its caller for the
// whole reply budget, unless the program cuts its waits.
TEST_F(ClientTest, CutWaitsEndACallTheServiceHoldsAndEveryLaterOneUntilResumed) {
  ForkedService& service = Serve([](ApiRequest& packet, test::ServiceLog& log) {
    if (platform::LoadU32(packet.data() + kReqCommand) == kCmdGetTimeStamp) return false;
    return test::StandardHandler(packet, log);
  });
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  const uint32_t taken = service.log().requests.load();
  std::atomic<uint32_t> held{~0u};
  std::thread caller([&] {
    uint32_t stamp = 0;
    held = vxmGetTimeStamp(0, &stamp);
  });
  ASSERT_TRUE(WaitFor([&] { return service.log().requests.load() > taken; }));
  vxmCutWaits();
  caller.join();
  EXPECT_EQ(held.load(), kStatusNotConnected);

  // Cut, a call fails at once without reaching the service.
  char path[kPathReplyMax + 1] = {};
  EXPECT_EQ(vxmGetGlobalPath(path, sizeof path), kStatusNotConnected);
  EXPECT_EQ(service.log().requests.load(), taken + 1);
  vxmResumeWaits();
  EXPECT_EQ(vxmGetGlobalPath(path, sizeof path), kStatusOk);
  EXPECT_EQ(service.log().requests.load(), taken + 2);
}

// A cut with a grace lets the calls wait that long, then ends them as a cut does (a
// program's goodbye to a service that may be stopped); a later grace does not put
// off a cut that was due earlier.
TEST_F(ClientTest, CutWaitsAfterAGraceEndACallTheServiceHolds) {
  Serve([](ApiRequest& packet, test::ServiceLog& log) {
    if (platform::LoadU32(packet.data() + kReqCommand) == kCmdGetTimeStamp) return false;
    return test::StandardHandler(packet, log);
  });
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  const std::vector<std::vector<uint32_t>> cases = {{200}, {0, 600000}, {200, 600000}};
  for (const std::vector<uint32_t>& graces : cases) {
    for (uint32_t grace : graces) vxmCutWaits(grace);
    uint32_t stamp = 0;
    EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusNotConnected) << graces.size();
    vxmResumeWaits();
  }
}

TEST_F(ClientTest, AConnectedClientIsServedByARestartedService) {
  ForkedService& first = Serve();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  uint32_t stamp = 0;
  ASSERT_EQ(vxmGetTimeStamp(0, &stamp), kStatusOk);
  // The service dies while a client of this machine holds the token.
  auto token = platform::Semaphore::Open(first.names().semaphore);
  ASSERT_TRUE(token);
  ASSERT_EQ(token->Wait(0), platform::WaitResult::kSignaled);
  first.Kill();
  ForkedService& second = Serve();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusOk);
  EXPECT_EQ(second.log().Count(kCmdGetTimeStamp), 3u);
}

TEST_F(ClientTest, TokenOfAClientThatDiedIsRecoveredByTheService) {
  ForkedService& service = Serve();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  const std::string semaphore = service.names().semaphore;
  const pid_t client = ::fork();
  if (client == 0) {
    auto token = platform::Semaphore::Open(semaphore);
    _exit(token && token->Wait(platform::kInfinite) == platform::WaitResult::kSignaled ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(client, &status, 0), client);
  ASSERT_EQ(status, 0);  // it took the token and died with it
  uint32_t stamp = 0;
  EXPECT_EQ(vxmGetTimeStamp(0, &stamp), kStatusOk);
}

// ---- A request the service drops unread ----

// A service that gives up on a request connection before it has read the message (it
// waited too long for a client held up between connecting and sending) closes it with
// the message still queued. The client must notice: send again, or fail the exchange
// and give the token back, and never wait for a reply to a request nobody has.
struct DropCase {
  const char* name;
  int drops;  // request connections the service closes unread before it reads one
  uint32_t status;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DroppedRequestTest : public ::testing::TestWithParam<DropCase> {
 protected:
  void TearDown() override { ClientTransport::Process().Disconnect(); }
  testing::TempRoot root_;
};

TEST_P(DroppedRequestTest, IsSentAgainOrFailsAndTheTokenIsNeverLeftTaken) {
  const DropCase& c = GetParam();
  // The published service, with its request pipe moved to one this test serves by hand.
  auto endpoint = ServiceEndpoint::Create();
  ASSERT_TRUE(endpoint);
  const ServiceNames& names = endpoint->names();
  const std::string pipe_name = "DroppingRequestPipe";
  auto listener = platform::PipeListener::Create(pipe_name);
  ASSERT_TRUE(listener);
  auto block = platform::SharedBlock::Open(names.block);
  ASSERT_TRUE(block);
  platform::StoreText(block->data() + kBlkRequestPipe, kBlkNameSize, pipe_name);
  auto token = platform::Semaphore::Open(names.semaphore);
  ASSERT_TRUE(token);

  std::atomic<int> connections{0};
  std::atomic<int> taken_in{0};
  std::thread service([&] {
    while (connections.load() < c.drops + 1) {
      auto connection = listener->Accept(10000);
      if (!connection) return;
      const int number = ++connections;
      if (number <= c.drops) {
        // Gives up once the message is there but before reading it.
        pollfd readable{connection->fd(), POLLIN, 0};
        ::poll(&readable, 1, 10000);
        continue;
      }
      ApiRequest packet{};
      if (connection->Receive(packet.data(), packet.size(), 10000) !=
          static_cast<long>(packet.size())) {
        return;
      }
      token->Release();
      ++taken_in;
      connection.reset();
      platform::StoreU32(packet.data() + kReqStatus, kStatusOk);
      const uint32_t pid = platform::LoadU32(packet.data() + kReqProcessId);
      auto reply = platform::ConnectPipe(ReplyPipeName(names.reply_pipe_base, pid), 10000);
      if (reply) reply->Send(packet.data(), packet.size());
    }
  });

  ClientTransport& transport = ClientTransport::Process();
  ASSERT_TRUE(transport.ConnectOnce());
  ApiRequest packet{};
  platform::StoreU32(packet.data() + kReqSequence, 7);
  platform::StoreU32(packet.data() + kReqLength, kRequestLengthWord);
  EXPECT_EQ(transport.Transact(packet), c.status);
  listener->Interrupt();
  service.join();
  EXPECT_EQ(connections.load(), std::min(c.drops + 1, ClientTransport::kDeliveryTries));
  EXPECT_EQ(taken_in.load(), c.drops < ClientTransport::kDeliveryTries ? 1 : 0);
  EXPECT_EQ(token->Count(), 1);  // given back by the service or by the client
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DroppedRequestTest,
    ::testing::Values(DropCase{"Once", 1, kStatusOk},
                      DropCase{"OnEveryTry", ClientTransport::kDeliveryTries, kStatusNotConnected}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vmr::api
