// The service's half of the transport, driven directly: what it publishes, which
// messages it hands out, its replies, and how it wakes the clients that wait for events.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/client_transport.h"
#include "api/service_endpoint.h"
#include "api/tests/forked_service.h"
#include "api/vxm_client.h"
#include "api/tests/thread_state.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/message_pipe.h"
#include "platform/registry.h"
#include "platform/shared_block.h"
#include "platform/sync_objects.h"
#include "testing/fake_clock.h"
#include "testing/log_recorder.h"
#include "testing/temp_root.h"

namespace vmr::api {
namespace {

using platform::WaitResult;

ApiRequest Request(uint32_t command, uint32_t marker) {
  ApiRequest packet{};
  platform::StoreU32(packet.data() + kReqProcessId, static_cast<uint32_t>(getpid()));
  platform::StoreU32(packet.data() + kReqCommand, command);
  platform::StoreU32(packet.data() + kReqLength, kRequestLengthWord);
  platform::StoreU32(packet.data() + kReqStatus, kStatusRequestPending);
  platform::StoreU32(packet.data() + kReqPayload + kPayloadRecord, marker);
  return packet;
}

// Sends one message to the service's request pipe as a client would.
void SendRaw(const ServiceNames& names, const void* data, size_t size) {
  auto pipe = platform::ConnectPipe(names.request_pipe, 1000);
  ASSERT_TRUE(pipe);
  ASSERT_EQ(pipe->Send(data, size), static_cast<long>(size));
}

class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_ = ServiceEndpoint::Create();
    ASSERT_TRUE(endpoint_);
  }
  testing::TempRoot root_;
  std::unique_ptr<ServiceEndpoint> endpoint_;
};

TEST_F(EndpointTest, PublishesTheBlockAndTheValueAndWithdrawsThem) {
  const ServiceNames& names = endpoint_->names();
  EXPECT_EQ(ReadSharedMemName(), names.block);
  auto block = platform::SharedBlock::Open(names.block);
  ASSERT_TRUE(block);
  ASSERT_GE(block->size(), kBlockMinimumSize);
  const uint8_t* b = block->data();
  EXPECT_EQ(std::memcmp(b + kBlkMagic, "zelk", 4), 0);
  EXPECT_EQ(platform::LoadText(b + kBlkRequestEvent, kBlkNameSize), names.request_event);
  EXPECT_EQ(platform::LoadText(b + kBlkRequestPipe, kBlkNameSize), names.request_pipe);
  EXPECT_EQ(platform::LoadText(b + kBlkReplyPipeBase, kBlkNameSize), names.reply_pipe_base);
  EXPECT_EQ(platform::LoadText(b + kBlkNewEventEvent, kBlkNameSize), names.new_event_event);
  EXPECT_EQ(platform::LoadText(b + kBlkSemaphore, kBlkNameSize), names.semaphore);
  EXPECT_EQ(platform::LoadU32(b + kBlkPipeBufferSize), names.pipe_buffer_size);
  auto semaphore = platform::Semaphore::Open(names.semaphore);
  ASSERT_TRUE(semaphore);
  EXPECT_EQ(semaphore->Count(), 1);
  EXPECT_TRUE(platform::PipeListener::IsPresent(names.request_pipe));

  EXPECT_EQ(ServiceEndpoint::Create(), nullptr);  // one service per machine
  endpoint_.reset();
  EXPECT_EQ(ReadSharedMemName(), std::nullopt);
  EXPECT_NE(std::memcmp(b + kBlkMagic, "zelk", 4), 0);
}

TEST(EndpointNamesTest, NamesThatDoNotFitTheirSlotsAreRefused) {
  testing::TempRoot root;
  ServiceNames names;
  names.reply_pipe_base = std::string(73, 'r');  // no room for the eight digits
  EXPECT_EQ(ServiceEndpoint::Create(names), nullptr);
  names = ServiceNames();
  names.semaphore = std::string(81, 's');
  EXPECT_EQ(ServiceEndpoint::Create(names), nullptr);
  names.semaphore = "";
  EXPECT_EQ(ServiceEndpoint::Create(names), nullptr);
}

// A message that is not a request, from a sender the kernel vouches for, is not
// handed out but answered at once with kStatusMalformedRequest (its sequence number
// kept), so that its client does not wait for a reply that never comes; serving goes
// on, and the token is back.
TEST_F(EndpointTest, MalformedMessagesAreAnsweredAtOnceAndServingGoesOn) {
  testing::FakeClock clock;
  const ServiceNames& names = endpoint_->names();
  auto token = platform::Semaphore::Open(names.semaphore);
  ASSERT_TRUE(token);
  auto listener = platform::PipeListener::Create(ReplyPipeName(names.reply_pipe_base, getpid()));
  ASSERT_TRUE(listener);
  std::unique_ptr<platform::PipeConnection> replies;

  ApiRequest good = Request(kCmdGetTimeStamp, 0xfeed);
  platform::StoreU32(good.data() + kReqSequence, 0x1234);
  ApiRequest wrong_length = good;
  platform::StoreU32(wrong_length.data() + kReqLength, 739);
  std::vector<uint8_t> oversized(kRequestSize + 44, 0);
  std::memcpy(oversized.data(), good.data(), good.size());
  std::vector<uint8_t> short_request(good.begin(), good.begin() + 100);
  const uint8_t tiny[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Message {
    const char* what;
    const void* data;
    size_t size;
    uint32_t sequence;
  };
  ApiRequest packet;
  for (const Message& m :
       {Message{"tiny", tiny, sizeof tiny, 0}, Message{"short", short_request.data(), 100, 0x1234},
        Message{"oversized", oversized.data(), oversized.size(), 0x1234},
        Message{"wrong length word", wrong_length.data(), wrong_length.size(), 0x1234}}) {
    SCOPED_TRACE(m.what);
    ASSERT_EQ(token->Wait(0), WaitResult::kSignaled);  // as a client does before it writes
    SendRaw(names, m.data, m.size);
    EXPECT_EQ(endpoint_->ReceiveRequest(200, &packet), ServiceEndpoint::Received::kTimedOut);
    EXPECT_EQ(token->Count(), 1);  // taken in and answered: the token is back
    if (!replies) replies = listener->Accept(1000);
    ASSERT_TRUE(replies);
    ApiRequest reply{};
    ASSERT_EQ(replies->Receive(reply.data(), reply.size(), 1000), static_cast<long>(kRequestSize));
    EXPECT_EQ(platform::LoadU32(reply.data() + kReqStatus), kStatusMalformedRequest);
    EXPECT_EQ(platform::LoadU32(reply.data() + kReqSequence), m.sequence);
    EXPECT_EQ(platform::LoadU32(reply.data() + kReqProcessId), static_cast<uint32_t>(getpid()));
  }
  {  // a connection that closes without a message carries no token
    ASSERT_EQ(token->Wait(0), WaitResult::kSignaled);
    auto pipe = platform::ConnectPipe(names.request_pipe, 1000);
    ASSERT_TRUE(pipe);
  }
  EXPECT_EQ(endpoint_->ReceiveRequest(200, &packet), ServiceEndpoint::Received::kTimedOut);
  EXPECT_EQ(token->Count(), 0);
  ASSERT_EQ(token->Release(), 0);

  ASSERT_EQ(token->Wait(0), WaitResult::kSignaled);
  SendRaw(names, good.data(), good.size());
  ASSERT_EQ(endpoint_->ReceiveRequest(200, &packet), ServiceEndpoint::Received::kRequest);
  EXPECT_EQ(packet, good);
  EXPECT_EQ(token->Count(), 1);
}

// The library never writes a packet the service would not take as a request.
TEST_F(EndpointTest, SubmitFailsAMalformedPacketAtOnce) {
  ApiRequest packet = Request(kCmdGetTimeStamp, 1);
  platform::StoreU32(packet.data() + kReqLength, 0);
  EXPECT_EQ(vxmSubmitRequest(0, &packet), kStatusMalformedRequest);
  EXPECT_EQ(platform::LoadU32(packet.data() + kReqStatus), kStatusMalformedRequest);
}

TEST_F(EndpointTest, ReplyGoesToThePipeOfThePacketsProcess) {
  const ServiceNames& names = endpoint_->names();
  auto listener =
      platform::PipeListener::Create(ReplyPipeName(names.reply_pipe_base, getpid()));
  ASSERT_TRUE(listener);
  const ApiRequest reply = Request(kCmdGetTimeStamp, 0x1234);
  ASSERT_TRUE(endpoint_->SendReply(reply));
  auto connection = listener->Accept(1000);
  ASSERT_TRUE(connection);
  ApiRequest got{};
  EXPECT_EQ(connection->Receive(got.data(), got.size(), 1000), static_cast<long>(kRequestSize));
  EXPECT_EQ(got, reply);

  // A process that has gone is skipped.
  testing::FakeClock clock;
  ApiRequest orphan = reply;
  platform::StoreU32(orphan.data() + kReqProcessId, 0x7ffffffe);
  EXPECT_FALSE(endpoint_->SendReply(orphan));
}

TEST_F(EndpointTest, InterruptEndsAWaitingReceive) {
  ApiRequest packet;
  std::thread stopper([&] { endpoint_->Interrupt(); });
  EXPECT_EQ(endpoint_->ReceiveRequest(platform::kInfinite, &packet),
            ServiceEndpoint::Received::kInterrupted);
  stopper.join();
  EXPECT_EQ(endpoint_->ReceiveRequest(0, &packet), ServiceEndpoint::Received::kInterrupted);
}

// A client's waiter on the new-event event, in a thread of its own.
struct Waiter {
  explicit Waiter(const std::string& name) {
    thread = std::thread([this, name] {
      auto event = platform::Event::Open(name);
      id = test::ThisThreadId();
      result = event ? event->Wait(platform::kInfinite) : WaitResult::kFailed;
      woken = true;
    });
  }
  ~Waiter() {
    if (thread.joinable()) thread.join();
  }
  bool Sleeping() {
    return test::WaitFor([this] { return id.load() != 0; }) && test::WaitUntilSleeping(id);
  }
  std::thread thread;
  std::atomic<pid_t> id{0};
  std::atomic<bool> woken{false};
  WaitResult result = WaitResult::kFailed;
};

TEST_F(EndpointTest, OneSignalWakesEveryWaitingClient) {
  const std::string name = endpoint_->names().new_event_event;
  Waiter first(name), second(name);
  ASSERT_TRUE(first.Sleeping());
  ASSERT_TRUE(second.Sleeping());
  endpoint_->SignalNewEvents();
  first.thread.join();
  second.thread.join();
  EXPECT_EQ(first.result, WaitResult::kSignaled);
  EXPECT_EQ(second.result, WaitResult::kSignaled);
}

TEST_F(EndpointTest, AClientThatWaitsAMomentLaterIsWokenByTheSecondPulse) {
  testing::FakeClock clock;
  const std::string name = endpoint_->names().new_event_event;
  endpoint_->SignalNewEvents();  // nobody waits yet: it was between fetch and wait
  Waiter late(name);
  ASSERT_TRUE(late.Sleeping());
  EXPECT_FALSE(late.woken.load());
  clock.Advance(ServiceEndpoint::kRepulseDelay);
  ApiRequest packet;
  EXPECT_EQ(endpoint_->ReceiveRequest(0, &packet), ServiceEndpoint::Received::kTimedOut);
  late.thread.join();
  EXPECT_EQ(late.result, WaitResult::kSignaled);

  // The event is left reset: a client that waits afterwards is not woken again and again.
  auto event = platform::Event::Open(name);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Wait(5000), WaitResult::kTimedOut);
}

}  // namespace
}  // namespace vmr::api

namespace vmr::api {
namespace {

// A member of the machine's group cuts the semaphore and the events short: the service
// makes each whole again at its next look, says so once, and a client that opens them
// afterwards finds the token free.
TEST_F(EndpointTest, ObjectsCutShortAreMadeWholeAgainAndSaidOnce) {
  testing::FakeClock clock;
  testing::LogRecorder log;
  const ServiceNames& names = endpoint_->names();
  for (const auto& [kind, name] : {std::pair{"sem", names.semaphore},
                                   std::pair{"event", names.request_event},
                                   std::pair{"event", names.new_event_event}}) {
    ASSERT_EQ(::truncate(platform::ObjectPath(kind, name).c_str(), 0), 0);
  }
  EXPECT_EQ(platform::Semaphore::Open(names.semaphore), nullptr);
  ApiRequest packet{};
  for (int look = 0; look < 3; ++look) {
    EXPECT_EQ(endpoint_->ReceiveRequest(0, &packet), ServiceEndpoint::Received::kTimedOut);
    clock.Advance(ServiceEndpoint::kTakerCheckPeriod);
  }
  for (const std::string& name : {names.semaphore, names.request_event, names.new_event_event}) {
    const auto said = std::count_if(log.entries.begin(), log.entries.end(), [&](const auto& e) {
      return e.text.find("\"" + name + "\" was cut short by another process; made whole again") !=
             std::string::npos;
    });
    EXPECT_EQ(said, 1) << name;
  }
  auto semaphore = platform::Semaphore::Open(names.semaphore);
  ASSERT_TRUE(semaphore);
  EXPECT_EQ(semaphore->Count(), 1) << "the token is free";
  EXPECT_TRUE(platform::Event::Open(names.request_event));
  EXPECT_TRUE(platform::Event::Open(names.new_event_event));
}

}  // namespace
}  // namespace vmr::api
