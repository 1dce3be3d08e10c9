// Opening and closing RPC clients, as a relay and the event sender do for weeks on
// end: whatever the outcome, nothing of a client may stay behind. The heap is
// measured around many opens, so a leak of even one small block per client shows, in
// the plain build as in the sanitizer build (where the suppressions would hide one
// that stays inside the RPC runtime).
#include "rpc/wire/rpc_client.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "rpc/server/rpc_server_loop.h"
#include "rpc/station/tev_service.h"
#include "rpc/wire/tev_protocol.h"
#include "rpc/wire/xdr_proc.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"
#include "testing/tied_child.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count (its allocator stands in for malloc's); GCC ships no
// header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vmr::rpc {
namespace {

// Bytes the process holds on the heap now.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

class TakeAll : public EventSink {
 public:
  uint32_t Store(const uint8_t*) override { return 0; }
};

// A program number that nobody registers.
constexpr uint32_t kNobodysProgram = 0x3ffffff0;

// The server that accepts runs in a child process, so that this process's heap holds
// only what the clients hold.
class RpcClients : public vmr::testing::RpcbindTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    ::signal(SIGPIPE, SIG_IGN);
    pmap_unset(kTevProgram, kTevVersion);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t parent = ::getpid();
    server_ = ::fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      vmr::testing::EndWithParent(parent);
      ::close(ready[0]);
      TakeAll sink;
      RpcService::Failure failure;
      auto tev = TevService::Create(&sink, /*portmapper=*/true, &failure);
      const char word = tev ? 1 : 0;
      if (::write(ready[1], &word, 1) != 1 || !tev) ::_exit(1);
      RpcServerLoop loop;
      loop.Run();  // until killed
      ::_exit(0);
    }
    ::close(ready[1]);
    char word = 0;
    const ssize_t n = ::read(ready[0], &word, 1);
    ::close(ready[0]);
    ASSERT_TRUE(n == 1 && word == 1) << "the server did not start";
  }
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
    }
    pmap_unset(kTevProgram, kTevVersion);
  }

  vmr::testing::TempRoot root_;
  pid_t server_ = -1;
};

TEST_F(RpcClients, OpeningAndClosingManyClientsLeavesTheHeapAsItWas) {
  const struct {
    const char* what;
    const char* host;
    uint32_t program;
    bool opens;
  } cases[] = {
      {"by host name, to a server that accepts", "localhost", kTevProgram, true},
      {"by address, to a server that accepts", "127.0.0.1", kTevProgram, true},
      {"by host name, to a program nobody serves", "localhost", kNobodysProgram, false},
      {"by address, to a program nobody serves", "127.0.0.1", kNobodysProgram, false},
  };
  constexpr int kWarmUp = 20;
  constexpr int kClients = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto once = [&] {
      std::string error;
      CLIENT* client = OpenRpcClient(c.host, c.program, kTevVersion, std::chrono::seconds(5), &error);
      ASSERT_EQ(client != nullptr, c.opens) << error;
      if (!client) {
        EXPECT_FALSE(error.empty());
        return;
      }
      timeval timeout{5, 0};
      EXPECT_EQ(clnt_call(client, NULLPROC, AsXdrProc(xdr_void), nullptr, AsXdrProc(xdr_void),
                          nullptr, timeout),
                RPC_SUCCESS);
      clnt_destroy(client);
    };
    // The runtime's caches and the loop's first connections settle first.
    for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(once());
    const size_t before = HeapInUse();
    for (int i = 0; i < kClients; ++i) ASSERT_NO_FATAL_FAILURE(once());
    const size_t after = HeapInUse();
    // Less than one 16-byte block for every other client.
    EXPECT_LT(after > before ? after - before : 0, kClients * 8u)
        << before << " bytes before, " << after << " after";
  }
}

}  // namespace
}  // namespace vmr::rpc
