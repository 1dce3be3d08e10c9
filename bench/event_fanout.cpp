// Events per second from arraysvc to one console window: each event raised in the
// service goes through evtsender (TEV, one client per event) to evtrelay, into an
// event slot, and is posted to a window standing in for the console's main window,
// which copies the slot and acknowledges it. The benchmark starts arraysvc,
// cmdserver, evtsender and evtrelay itself under a fresh machine root; it needs
// rpcbind running (scripts/start-rpcbind). Prints "event_fanout_per_s: Y".
#include <benchmark/benchmark.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "api/api_records.h"
#include "bench/run_benchmarks.h"
#include "platform/bytes.h"
#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/station/event_slots.h"
#include "rpc/station/tconf_client.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace {

using namespace vmr;
namespace slots = rpc::event_slots;

// Events in flight at once: fewer than the relay's slots, so none is overwritten
// before the console has copied it.
constexpr int kBatch = 32;
constexpr long kArrivalBudgetMs = 10000;

bool Registered(uint32_t program) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, program, 1, IPPROTO_TCP) != 0;
}

// The console's side: the window the relay posts to, the slot copies and the
// acknowledgements.
class Console {
 public:
  bool Start() {
    event_message_ = platform::RegisterWindowMessage(slots::kEventMessageName);
    window_ = platform::WindowEndpoint::Create("BenchConsole", "console", [this](const platform::WindowMessage& m) {
      if (m.message == event_message_) OnEvent(m.wparam);
      return 0;
    });
    relay_ = platform::FindWindow(std::string(slots::kWindowClass), std::string(slots::kWindowTitle));
    block_ = platform::SharedBlock::Open(slots::kBlockName);
    if (!window_ || relay_ == platform::kNoWindow || !block_) return false;
    return platform::SendMessage(relay_, platform::RegisterWindowMessage(slots::kRegisterMessageName), 0,
                                 static_cast<int64_t>(window_->handle()), 10000) == platform::kWindowOk;
  }

  // Serves the window until the event numbered `number` (or a later one) has
  // arrived; events arrive in order, so every earlier one has too. False after the
  // budget.
  bool WaitFor(uint32_t number) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArrivalBudgetMs);
    while (received_ == 0 || last_number_ < number) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump(100);
    }
    return true;
  }

  // Serves what arrives within `timeout_ms`.
  void Pump(long timeout_ms) {
    if (window_->Wait(timeout_ms) == platform::WaitResult::kSignaled) {
      while (window_->DispatchOne()) {
      }
    }
  }

  uint64_t received() const { return received_; }
  uint32_t last_number() const { return last_number_; }

 private:
  void OnEvent(uint64_t slot) {
    if (slot >= slots::kSlotCount) return;
    std::memcpy(copy_.data(), block_->data() + slots::SlotOffset(slot) + slots::kRecord, copy_.size());
    platform::PostMessage(relay_, event_message_, slot, 0);
    last_number_ = platform::LoadU32(copy_.data() + rpc::kTevEvent + api::kEvNumber);
    ++received_;
  }

  uint32_t event_message_ = 0;
  std::unique_ptr<platform::WindowEndpoint> window_;
  platform::WindowHandle relay_ = platform::kNoWindow;
  std::unique_ptr<platform::SharedBlock> block_;
  std::array<uint8_t, slots::kRecordSize> copy_{};
  uint64_t received_ = 0;
  uint32_t last_number_ = 0;
};

// Raises one event in the service; its number, or 0 when the service refused.
uint32_t Raise(vmr::testing::ArraySvcProcess& svc) {
  const std::string answer = svc.Control("raise-event 12 1 3");
  return answer.rfind("ok ", 0) == 0 ? static_cast<uint32_t>(std::strtoul(answer.c_str() + 3, nullptr, 10)) : 0;
}

double g_events_per_s = 0;

void BM_EventFanout(benchmark::State& state) {
  if (!vmr::testing::RpcbindRunning()) {
    state.SkipWithError("rpcbind is not running (scripts/start-rpcbind starts it)");
    return;
  }
  ::signal(SIGPIPE, SIG_IGN);
  vmr::testing::TempRoot root;
  pmap_unset(rpc::kTconfProgram, rpc::kTconfVersion);
  pmap_unset(rpc::kTevProgram, rpc::kTevVersion);
  vmr::testing::ArraySvcProcess svc;
  if (!svc.running()) {
    state.SkipWithError("arraysvc did not start");
    return;
  }
  rpc::test::DaemonProcess cmdserver("cmdserver");
  if (!cmdserver.WaitUntil([] { return Registered(rpc::kTconfProgram); })) {
    state.SkipWithError("cmdserver did not start");
    return;
  }
  rpc::test::DaemonProcess evtsender("evtsender");
  rpc::test::DaemonProcess evtrelay("evtrelay");
  Console console;
  if (!evtrelay.WaitUntil([] { return Registered(rpc::kTevProgram); }) || !console.Start()) {
    state.SkipWithError("evtrelay did not start");
    return;
  }

  // The console announces itself to the command server.
  auto client = rpc::TconfClient::Open("127.0.0.1", std::chrono::seconds(25));
  rpc::CallerSession caller;
  platform::StoreText(caller.name.data(), caller.name.size(), "bench");
  caller.identity = 1;
  rpc::LoginText login{1, 6, "CEHED "};
  rpc::ConsoleAddr station{"127.0.0.1", "localhost", "TCP"};
  uint32_t key = 0, last = 0;
  if (!client || !client->Logon(caller, &login, 0, station.Bytes(), &key).ok()) {
    state.SkipWithError("logon refused");
    return;
  }
  caller.key = key;
  const auto address = station.Bytes();
  if (!client->NotifyActive(caller, &address, &last).ok()) {
    state.SkipWithError("the console could not announce itself");
    return;
  }
  // The event sender takes events once it has registered with the service; then
  // the warm-up events drain.
  if (!evtsender.WaitUntil([&] {
        Raise(svc);
        console.Pump(20);
        return console.received() > 0;
      }) ||
      !console.WaitFor(Raise(svc))) {
    state.SkipWithError("no event reached the console");
    return;
  }

  const uint64_t before = console.received();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    uint32_t newest = 0;
    for (int i = 0; i < kBatch; ++i) newest = Raise(svc);
    if (newest == 0 || !console.WaitFor(newest)) {
      state.SkipWithError("events were lost");
      break;
    }
  }
  const uint64_t events = console.received() - before;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetItemsProcessed(static_cast<int64_t>(events));
  if (seconds > 0) g_events_per_s = static_cast<double>(events) / seconds;
  client->Logoff(caller);
}
BENCHMARK(BM_EventFanout)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  vmr::bench::RunBenchmarks(argc, argv);
  if (g_events_per_s <= 0) {
    std::fprintf(stderr, "event_fanout_bench: the benchmark did not run\n");
    return 1;
  }
  std::printf("event_fanout_per_s: %.0f\n", g_events_per_s);
  return 0;
}
