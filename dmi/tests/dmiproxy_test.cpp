// libdmiproxy.so loaded as its host loads it, against the stand-in DMI provider and
// message system: a harness registers the SCSI component, then sends requests for
// the proxy's command attribute and reads the answers.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <thread>

#include "dmi/dmi_client.h"
#include "dmi/dmi_command_block.h"
#include "dmi/proxy_messages.h"
#include "dmi/proxy_worker.h"
#include "dmi/standin/dmi_provider_standin.h"
#include "dmi/standin/msgsys_standin.h"
#include "platform/bytes.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/sync_objects.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::dmi {
namespace {

using namespace std::chrono_literals;
using platform::LoadU16;
using platform::StoreU16;
using platform::StoreU32;

// Polls every 5 ms and returns false once the budget has passed with done still false.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds budget = 10s) {
  const auto end = std::chrono::steady_clock::now() + budget;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The header-length word at 8 stays 0, so the default of 12 applies and the body starts at 12. The
// word 77 comes back as the answer's first word, byte 11 of the body is the answered type, and the
// section lies 30 bytes into the body with a count of 8.
std::vector<uint8_t> CommandRequest(uint8_t flag) {
  std::vector<uint8_t> m(100, 0);
  StoreU32(m.data(), kScsiWord);
  StoreU32(m.data() + 4, 77);
  uint8_t* body = m.data() + 12;
  body[3] = flag;
  body[11] = 2;
  StoreU16(body + 18, 30);
  uint8_t* s = body + 30;
  StoreU16(s + 2, 8);
  s[8] = 1;
  StoreU32(s + 12, kCommandAttribute);
  return m;
}

std::string AnsweredLine(const standin::SentMessage& answer) {
  // The answer block lies at 12 + 30 + 4 = 46: the header, then the section offset, then
  // kSectionAnswer.
  const uint8_t* block = answer.bytes.data() + 12 + 30 + 4;
  const size_t chars = LoadU16(block + 2 + 2 + 4);
  std::string line;
  // The count includes the NUL, so a count of 5 gives 4 characters; only the low byte of each
  // UTF-16 unit is kept.
  for (size_t i = 0; i + 1 < chars; ++i) line += static_cast<char>(LoadU16(block + 2 + 2 + 6 + 2 * i));
  return line;
}

class DmiProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    standin::ResetProvider();
  }
  void TearDown() override {
    proxy_.reset();
    standin::Reset();
    standin::ResetProvider();
  }
  void Load() {
    proxy_ = platform::Library::Load("dmiproxy");
    ASSERT_TRUE(proxy_) << platform::Library::LastError();
  }
  // Unloads the proxy; how long it took.
  std::chrono::steady_clock::duration Unload() {
    const auto t0 = std::chrono::steady_clock::now();
    proxy_.reset();
    return std::chrono::steady_clock::now() - t0;
  }

  testing::TempRoot root_;
  std::unique_ptr<platform::Library> proxy_;
};

TEST_F(DmiProxyTest, RegistersOnceTheComponentIsReadyAndAnswersWithTheLauncherLine) {
  // A component with another name comes first, so the listing must skip it.
  standin::AddComponent("Other", 7);
  standin::AddComponent("Corvane SCSI", 7);
  Load();
  ASSERT_TRUE(standin::WaitForSent(1, 10s)) << "no registration";
  EXPECT_EQ(standin::Sent()[0].bytes, RegistrationMessage());
  EXPECT_EQ(standin::Sent()[0].first_word, 0x47525043u);  // "CPRG"
  EXPECT_EQ(standin::OpenedEndpoint(), kEndpointName);
  ASSERT_TRUE(standin::Registered(kReceiverName));

  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // Flag 1 expects the digit 1, and flag 2 expects 0.
  const uint8_t flags[] = {1, 2};
  for (uint8_t flag : flags) {
    const size_t before = standin::Sent().size();
    ASSERT_TRUE(standin::Deliver(kReceiverName, 5, 6, CommandRequest(flag), 0));
    ASSERT_TRUE(standin::WaitForSent(before + 1, 10s));
    const standin::SentMessage answer = standin::Sent()[before];
    EXPECT_EQ(answer.first_word, 77u);
    const std::string line = AnsweredLine(answer);
    EXPECT_EQ(line.rfind("launcher.exe IPX 000000000000000000000000 ", 0), 0u) << line;
    // 42 is the prefix's length: 17 for the program name and IPX, then 24 digits, then one space.
    EXPECT_EQ(line.substr(42), std::string(flag < 2 ? "1 " : "0 ") + host) << line;
  }
  // An answer arriving is consumed without a reply.
  std::vector<uint8_t> answer = CommandRequest(2);
  // Body byte 1 set to 1 marks an answer, which gets no reply, so the one new send belongs to the
  // request after it.
  answer[12 + 1] = 1;
  const size_t before = standin::Sent().size();
  ASSERT_TRUE(standin::Deliver(kReceiverName, 5, 6, answer, 0));
  ASSERT_TRUE(standin::Deliver(kReceiverName, 5, 6, CommandRequest(2), 0));
  ASSERT_TRUE(standin::WaitForSent(before + 1, 10s));
  EXPECT_EQ(AnsweredLine(standin::Sent()[before]).substr(42, 2), "0 ");

  // The proxy must unload within 2 seconds and leave no receive function registered.
  EXPECT_LT(Unload(), 2s);
  EXPECT_FALSE(standin::Registered(kReceiverName));
}

// An outside host links none of our libraries: there the proxy, once unloaded, must
// leave the process with its worker (it exports nothing another object could bind).
TEST_F(DmiProxyTest, AHostThatDoesNotLinkThePlatformUnloadsItCompletelyTwice) {
  // The built host and library are found through these two environment variables.
  const std::string bin = std::getenv("VMR_BIN_DIR");
  const std::string lib = std::getenv("VMR_LIB_DIR");
  pid_t pid = 0;
  ASSERT_EQ(platform::StartProgram(bin + "/dmiproxy_host", {lib + "/libdmiproxy.so"},
                                   platform::ShowMode::kNormal, &pid),
            0);
  int status = -1;
  ASSERT_EQ(platform::WaitProcess(pid, 60000, &status), platform::WaitResult::kSignaled);
  EXPECT_EQ(status, 0) << "see the host's message above";
}

TEST_F(DmiProxyTest, AMalformedRequestIsDroppedAndCountedAndTheNextOneAnswered) {
  standin::AddComponent("Corvane SCSI", 7);
  ProxyWorker worker;
  worker.Start();
  ASSERT_TRUE(WaitFor([&] { return worker.serving(); }));
  std::vector<uint8_t> bad = CommandRequest(2);
  // A count of 0xfff0 points far past the 100-byte message, so BuildAnswer reports it as malformed
  // and the worker counts it without sending.
  StoreU16(bad.data() + 12 + 30 + 2, 0xfff0);  // the attribute count far past the end
  ASSERT_TRUE(standin::Deliver(kReceiverName, 1, 2, bad, 0));
  ASSERT_TRUE(WaitFor([&] { return worker.dropped_bad() == 1; }));
  ASSERT_TRUE(standin::Deliver(kReceiverName, 1, 2, CommandRequest(2), 0));
  ASSERT_TRUE(standin::WaitForSent(2, 10s));  // the registration and one answer
  EXPECT_EQ(standin::Sent().size(), 2u);
  worker.Stop();
  EXPECT_FALSE(standin::Registered(kReceiverName));
  // Stop joins the thread, so ended is true at once.
  EXPECT_TRUE(worker.ended());
}

// Another user of the machine's names takes every wake-up it can find under the name
// the proxy's receive signal once had: the proxy's wake-ups are its own, and every
// request is answered.
TEST_F(DmiProxyTest, NoOtherProcessCanTakeTheWakeUpsOfItsReceiver) {
  standin::AddComponent("Corvane SCSI", 7);
  ProxyWorker worker;
  worker.Start();
  ASSERT_TRUE(WaitFor([&] { return worker.serving(); }));
  std::atomic<bool> done{false};
  std::thread thief([&] {
    while (!done.load()) {
      // The thief opens and drains a named semaphore. The worker wakes through its own condition
      // variable, so this takes nothing from it.
      auto taken = platform::Semaphore::Open("/SCSIDMI/SCSIDMI_MSG_RX_SEM");
      while (taken && !done.load()) taken->Wait(1);
      std::this_thread::sleep_for(1ms);
    }
  });
  constexpr size_t kRequests = 5;
  for (size_t i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(standin::Deliver(kReceiverName, 1, 2, CommandRequest(2), 0));
    // The registration plus i + 1 answers.
    EXPECT_TRUE(standin::WaitForSent(2 + i, 5s)) << "request " << i + 1 << " was not answered";
  }
  done.store(true);
  thief.join();
  worker.Stop();
}

TEST_F(DmiProxyTest, UnloadingWhileItWaitsForTheComponentDoesNotHang) {
  Load();
  // A call to list components means the worker is inside the wait. No component was added, so it
  // keeps waiting.
  ASSERT_TRUE(WaitFor([] { return standin::Calls(kCmdListComponents) > 0; }));
  EXPECT_LT(Unload(), 2s);  // the 15-second pause ends at once
  // Not even the registration was sent.
  EXPECT_TRUE(standin::Sent().empty());
}

TEST_F(DmiProxyTest, AComponentThatNeverAppearsIsGivenUpAfterNineteenRounds) {
  testing::FakeClock clock;
  standin::AddComponent("Corvane SCSI", 3);  // registered, never ready
  std::atomic<bool> stopping{false};
  std::unique_ptr<platform::Library> provider;
  EXPECT_FALSE(WaitForScsiComponent(stopping, &provider));
  // One attribute read per attempt while the value never shows ready, then one Unregister.
  EXPECT_EQ(standin::Calls(kCmdGetAttribute), kWaitAttempts);
  EXPECT_EQ(standin::Calls(kCmdUnregister), 1);

  standin::ResetProvider();  // no component at all
  EXPECT_FALSE(WaitForScsiComponent(stopping, &provider));
  EXPECT_EQ(standin::Calls(kCmdRegister), 1);
  // Without a component each attempt only lists, and the attribute is never read.
  EXPECT_EQ(standin::Calls(kCmdListComponents), kWaitAttempts);
  EXPECT_EQ(standin::Calls(kCmdGetAttribute), 0);
  // The pauses come between attempts, so there is one fewer pause than kWaitAttempts.
  EXPECT_GE(clock.Elapsed(), (kWaitAttempts - 1) * kAttemptPause);

  // A provider that stays busy is asked again every 5 seconds, at most 60 times.
  standin::ResetProvider();
  // There are far more busy answers than calls, so Register is tried kMaxInvokeCalls times in each
  // attempt.
  standin::SetBusy(1 << 20);
  EXPECT_FALSE(WaitForScsiComponent(stopping, &provider));
  EXPECT_EQ(standin::Calls(kCmdRegister), kWaitAttempts * kMaxInvokeCalls);
  EXPECT_TRUE(standin::Sent().empty());
}

TEST_F(DmiProxyTest, IndicationsRunOnTheirOwnThreadWithACopyOfTheBlock) {
  standin::AddComponent("Corvane SCSI", 7);
  std::atomic<bool> stopping{false};
  std::unique_ptr<platform::Library> provider;
  DmiClient client(stopping, &provider);
  ASSERT_TRUE(client.Register());

  std::mutex mu;
  std::vector<uint32_t> seen;
  std::atomic<bool> release{false};
  // The callback blocks until release, so SendIndication returning shows that it runs on another
  // thread.
  SetIndicationCallback([&](uint8_t* copy) {
    uint64_t data = 0;
    std::memcpy(&data, copy + kDataPointer, sizeof data);
    {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back(platform::LoadU32(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(data))));
    }
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(standin::SendIndication(41));  // returns while the callback still runs
  ASSERT_TRUE(standin::SendIndication(42));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(mu);
    return seen.size() == 2;
  }));
  // No confirmation has run yet, since both callbacks are still blocked.
  EXPECT_TRUE(standin::IndicationsDone().empty());
  std::thread releaser([&] {
    // release is set 50 ms later, while the clearing call below waits for the callbacks.
    std::this_thread::sleep_for(50ms);
    release.store(true);
  });
  SetIndicationCallback(nullptr);  // waits for both threads
  releaser.join();
  std::vector<uint32_t> done = standin::IndicationsDone();
  // Sorted, since the two threads may finish in either order.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<uint32_t>{41, 42}));
}

}  // namespace
}  // namespace vmr::dmi
