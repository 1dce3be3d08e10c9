// Clients that misbehave, each in a process of its own, against a service that must go
// on answering the well-behaved ones correctly: a client that connects and stays
// silent, one that names another client's process in its packet, one that writes into
// another client's reply pipe, a late answer to a call its client gave up on, and a
// client stopped while it holds the request token.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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
#include "platform/sync_objects.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::api {
namespace {

using platform::LoadU32;
using platform::StoreU32;
using test::ForkedService;
using test::WaitFor;

constexpr uint32_t kFlagsServer = 4;

// Answers every command but 10 and 11 with the request's tag (the payload's first word)
// plus one, so that a reply shows which request it answers.
bool EchoHandler(ApiRequest& packet, test::ServiceLog& log) {
  const uint32_t command = LoadU32(packet.data() + kReqCommand);
  if (command == kCmdRegisterClient || command == kCmdUnregisterClient) {
    return test::StandardHandler(packet, log);
  }
  StoreU32(packet.data() + kReqPayload, LoadU32(packet.data() + kReqPayload) + 1);
  StoreU32(packet.data() + kReqStatus, log.reply_status.load());
  return true;
}

ApiRequest TaggedPacket(uint32_t sequence, uint32_t tag) {
  ApiRequest p{};
  StoreU32(p.data() + kReqSequence, sequence);
  StoreU32(p.data() + kReqCommand, kCmdGetTimeStamp);
  StoreU32(p.data() + kReqLength, kRequestLengthWord);
  StoreU32(p.data() + kReqStatus, kStatusRequestPending);
  StoreU32(p.data() + kReqPayload, tag);
  return p;
}

// One call with a tag; its status, and the answer in *answer (tag + 1 when right).
uint32_t TaggedCall(uint32_t tag, uint32_t* answer) {
  ApiRequest p = TaggedPacket(ClientTransport::Process().TakeSequence(), tag);
  const uint32_t status = vxmSubmitRequest(0, &p);
  *answer = LoadU32(p.data() + kReqPayload);
  return status;
}

// Three calls in a row, each answered with its own tag.
void ExpectCallsAnsweredCorrectly(uint32_t first_tag) {
  for (uint32_t tag = first_tag; tag < first_tag + 3; ++tag) {
    uint32_t answer = 0;
    EXPECT_EQ(TaggedCall(tag, &answer), kStatusOk) << "call " << tag;
    EXPECT_EQ(answer, tag + 1) << "call " << tag << " read another call's answer";
  }
}

int WaitChild(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool LogHas(test::ServiceLog& log, const std::string& text) {
  return WaitFor([&] {
    return log.log_entries.load() > 0 && std::string(log.last_log_entry).find(text) != std::string::npos;
  });
}

class MisbehavingClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    vxmApiTerminate();
    service_.reset();
  }
  ForkedService& Serve(ServiceLimits limits = ServiceLimits()) {
    service_ = std::make_unique<ForkedService>(EchoHandler, ServiceNames(), limits);
    EXPECT_TRUE(service_->serving());
    return *service_;
  }

  testing::TempRoot root_;
  std::unique_ptr<ForkedService> service_;
};

TEST_F(MisbehavingClientTest, TenSilentConnectionsDelayNobody) {
  // Long enough that no silent connection is dropped before the calls end.
  ServiceLimits limits;
  limits.message_wait_ms = 60000;
  ForkedService& service = Serve(limits);
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t silent = ::fork();
  if (silent == 0) {
    std::vector<std::unique_ptr<platform::PipeConnection>> connections;
    for (int i = 0; i < 10; ++i) connections.push_back(platform::ConnectPipe(service.names().request_pipe, 2000));
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) _exit(100);
    // How many the service closed meanwhile (it closes one it gave up waiting on).
    int closed = 0;
    for (auto& c : connections) {
      pollfd p{c ? c->fd() : -1, POLLIN, 0};
      if (!c || ::poll(&p, 1, 0) != 0) ++closed;
    }
    _exit(closed);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  ExpectCallsAnsweredCorrectly(100);

  ASSERT_EQ(::write(go[1], "x", 1), 1);
  EXPECT_EQ(WaitChild(silent), 0) << "the calls were answered only after silent connections were dropped";
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(MisbehavingClientTest, ASilentConnectionIsDroppedAfterTheBound) {
  ServiceLimits limits;
  limits.message_wait_ms = 200;
  ForkedService& service = Serve(limits);
  auto silent = platform::ConnectPipe(service.names().request_pipe, 2000);
  ASSERT_NE(silent, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    pollfd p{silent->fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;  // closed by the service
  }));
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  ExpectCallsAnsweredCorrectly(200);
}

TEST_F(MisbehavingClientTest, APacketNamingAnotherProcessIsRefusedAndTheVictimStaysRight) {
  ForkedService& service = Serve();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  const pid_t victim = ::getpid();
  // The forger even guesses the victim's next sequence number.
  const uint32_t next_sequence = (ClientTransport::Process().TakeSequence() + 1) & kSequenceMask;
  const pid_t forger = ::fork();
  if (forger == 0) {
    auto token = platform::Semaphore::Open(service.names().semaphore);
    if (!token || token->Wait(5000) != platform::WaitResult::kSignaled) _exit(1);
    auto pipe = platform::ConnectPipe(service.names().request_pipe, 2000);
    ApiRequest p = TaggedPacket(next_sequence, 999);
    StoreU32(p.data() + kReqProcessId, static_cast<uint32_t>(victim));
    if (!pipe || pipe->Send(p.data(), p.size()) != static_cast<long>(p.size())) _exit(2);
    uint8_t unused;
    pipe->Receive(&unused, 1, 5000);  // until the service has read it
    _exit(0);
  }
  ASSERT_EQ(WaitChild(forger), 0);
  EXPECT_TRUE(LogHas(service.log(), "names process " + std::to_string(victim)));
  ExpectCallsAnsweredCorrectly(300);
}

TEST_F(MisbehavingClientTest, AReplyFromAnotherProcessIsNeverTakenAsTheAnswer) {
  Serve();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  const uint32_t next_sequence = (ClientTransport::Process().TakeSequence() + 1) & kSequenceMask;
  const std::string reply_pipe = ClientTransport::Process().OwnReplyPipeName();
  const pid_t forger = ::fork();
  if (forger == 0) {
    auto pipe = platform::ConnectPipe(reply_pipe, 2000);
    ApiRequest forged = TaggedPacket(next_sequence, 554);  // "answers" 555 to anything
    StoreU32(forged.data() + kReqPayload, 555);
    StoreU32(forged.data() + kReqStatus, kStatusOk);
    _exit(pipe && pipe->Send(forged.data(), forged.size()) == static_cast<long>(forged.size()) ? 0 : 1);
  }
  ASSERT_EQ(WaitChild(forger), 0);
  ExpectCallsAnsweredCorrectly(400);
}

TEST_F(MisbehavingClientTest, AClientThatNeverReadsItsRepliesStallsNobody) {
  ForkedService& service = Serve();
  // Far more replies than one connection's queue holds.
  constexpr int kRequests = 600;
  const pid_t deaf = ::fork();
  if (deaf == 0) {
    const uint32_t self = static_cast<uint32_t>(::getpid());
    auto reply_pipe = platform::PipeListener::Create(ReplyPipeName(service.names().reply_pipe_base, self));
    auto token = platform::Semaphore::Open(service.names().semaphore);
    if (!reply_pipe || !token) _exit(1);
    for (int i = 0; i < kRequests; ++i) {
      if (token->Wait(5000) != platform::WaitResult::kSignaled) _exit(2);
      auto pipe = platform::ConnectPipe(service.names().request_pipe, 2000);
      ApiRequest p = TaggedPacket(static_cast<uint32_t>(i) & kSequenceMask, 0);
      StoreU32(p.data() + kReqProcessId, self);
      if (!pipe || pipe->Send(p.data(), p.size()) != static_cast<long>(p.size())) _exit(3);
      uint8_t unused;
      platform::WaitResult result = platform::WaitResult::kFailed;
      // Closed once the service has answered: a service stuck on this client never closes.
      if (pipe->Receive(&unused, 1, 5000, &result) < 0) _exit(4);
    }
    _exit(0);
  }
  EXPECT_EQ(WaitChild(deaf), 0) << "the service stopped serving a client that reads nothing";
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  ExpectCallsAnsweredCorrectly(550);
}

TEST_F(MisbehavingClientTest, ALateAnswerToAnAbandonedCallIsNotTheNextCallsAnswer) {
  ForkedService& service = Serve();
  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  testing::FakeClock clock;
  service.log().hold_next_reply.store(1);
  const uint32_t before = service.log().requests.load();
  uint32_t abandoned_status = 0;
  std::thread caller([&] {
    uint32_t answer = 0;
    abandoned_status = TaggedCall(500, &answer);
  });
  // Taken in, its answer held back: the caller gives up once its reply budget is spent.
  ASSERT_TRUE(WaitFor([&] { return service.log().requests.load() > before; }));
  clock.Advance(ClientTransport::kReplyBudget + std::chrono::seconds(1));
  caller.join();
  EXPECT_EQ(abandoned_status, kStatusNotConnected);

  // The held answer arrives first now, ahead of each new call's own.
  ExpectCallsAnsweredCorrectly(600);
}

TEST_F(MisbehavingClientTest, AStoppedTokenHolderDelaysOthersOnlyByTheBound) {
  ServiceLimits limits;
  limits.token_hold_ms = 300;
  ForkedService& service = Serve(limits);
  auto* resume = static_cast<std::atomic<uint32_t>*>(::mmap(
      nullptr, sizeof(std::atomic<uint32_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(resume, MAP_FAILED);
  new (resume) std::atomic<uint32_t>(0);

  // A client that calls without pause: every answer must be right, and the call it is
  // stopped in must end cleanly once it runs again, with the next one answered.
  const pid_t holder = ::fork();
  if (holder == 0) {
    if (vxmApiInitialize(kFlagsServer, nullptr, nullptr) != kStatusOk) _exit(1);
    for (uint32_t tag = 1;; tag += 2) {
      const bool last = resume->load() != 0;
      uint32_t answer = 0;
      const uint32_t status = TaggedCall(tag, &answer);
      if (status == kStatusOk && answer != tag + 1) _exit(2);
      if (status != kStatusOk && status != kStatusNotConnected) _exit(3);
      if (last) _exit(status == kStatusOk ? 0 : 4);
    }
  }

  // Stop it while it holds the token.
  auto token = platform::Semaphore::Open(service.names().semaphore);
  ASSERT_NE(token, nullptr);
  bool caught = false;
  for (int attempt = 0; attempt < 2000 && !caught; ++attempt) {
    ASSERT_TRUE(WaitFor([&] {
      auto h = token->CurrentHolder();
      return h && h->pid == holder;
    }));
    ::kill(holder, SIGSTOP);
    int status = 0;
    ::waitpid(holder, &status, WUNTRACED);
    // A request already written is taken in at once and its token given back: only a
    // token still out a moment later is held by the stopped client itself.
    const auto h = token->CurrentHolder();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto still = token->CurrentHolder();
    caught = h && still && h->pid == holder && still->take == h->take;
    if (!caught) ::kill(holder, SIGCONT);
  }
  ASSERT_TRUE(caught) << "never caught the client holding the token";

  ASSERT_EQ(vxmApiInitialize(kFlagsServer, nullptr, nullptr), kStatusOk);
  auto others = std::async(std::launch::async, [] {
    uint32_t answer = 0;
    const uint32_t status = TaggedCall(700, &answer);
    return status == kStatusOk && answer == 701;
  });
  const bool served = others.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!served) ::kill(holder, SIGKILL);  // frees the token, so the test can end
  EXPECT_TRUE(served) << "a stopped client held every other client up";
  EXPECT_TRUE(others.get());
  EXPECT_TRUE(LogHas(service.log(), "took the request token back from process " + std::to_string(holder)))
      << service.log().last_log_entry;

  resume->store(1);
  ::kill(holder, SIGCONT);
  EXPECT_EQ(WaitChild(holder), 0);
  ExpectCallsAnsweredCorrectly(800);
  ::munmap(resume, sizeof(std::atomic<uint32_t>));
}

}  // namespace
}  // namespace vmr::api
