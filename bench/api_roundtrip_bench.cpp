// Request round trips through the client library against the running service of
// $VMR_ROOT, and the floor for local IPC: a 756-byte ping-pong over an AF_UNIX
// SOCK_SEQPACKET socket pair between two processes.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "api/api_records.h"
#include "api/vxm_client.h"

namespace {

using namespace vmr::api;

// Command 42 (configuration time stamp): the cheapest request the service answers.
void BM_ClientRoundTrip(benchmark::State& state) {
  if (vxmApiInitialize(4, nullptr, nullptr) != kStatusOk) {
    state.SkipWithError("no array-management service under $VMR_ROOT");
    return;
  }
  uint32_t stamp = 0;
  for (auto _ : state) {
    if (vxmGetTimeStamp(0, &stamp) != kStatusOk) {
      state.SkipWithError("a request failed");
      break;
    }
    benchmark::DoNotOptimize(stamp);
  }
  state.SetItemsProcessed(state.iterations());
  vxmApiTerminate();
}
BENCHMARK(BM_ClientRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_RawSeqpacketPingPong(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  const pid_t echo = ::fork();
  if (echo == 0) {
    ::close(fds[0]);
    std::array<uint8_t, kRequestSize> packet;
    for (;;) {
      const ssize_t n = ::recv(fds[1], packet.data(), packet.size(), 0);
      if (n <= 0 || ::send(fds[1], packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
        _exit(0);
      }
    }
  }
  ::close(fds[1]);
  ApiRequest packet{};
  for (auto _ : state) {
    if (::send(fds[0], packet.data(), packet.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(packet.size()) ||
        ::recv(fds[0], packet.data(), packet.size(), 0) != static_cast<ssize_t>(packet.size())) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fds[0]);
  ::waitpid(echo, nullptr, 0);
}
BENCHMARK(BM_RawSeqpacketPingPong)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
