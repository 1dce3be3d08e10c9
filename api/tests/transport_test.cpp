// The client's connection to the service: finding it, connecting, one exchange at a
// time, and never hanging on a service that has gone.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/client_transport.h"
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

}  // namespace
}  // namespace vmr::api
