// The System Monitor's current event log: how long a fault injected into arraysvc
// takes to become a row of the local server in the full console, the way the event
// really travels (evtsender, the event relay and its slots, the console's main
// window, its scheduler ticking every 100 ms as the main frame's timer does), and
// how fast 10,000 events go into the view and are sorted, and how fast a full log
// (10,000 unread entries) takes 10,000 more, each pushing its oldest out. The benchmark starts
// arraysvc, cmdserver and evtsender itself under a fresh machine root, and the
// console starts its relays; it needs rpcbind running (scripts/start-rpcbind).
// Prints "event_to_row_ms: X", "event_log_rows_per_s: Y" and "event_log_full_per_s: Z".
#include <benchmark/benchmark.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/run_benchmarks.h"
#include "console/app/console_session.h"
#include "console/core/events/event_list.h"
#include "console/core/model/element_classes.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/event_view_model.h"
#include "console/monitor/server_list.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"
#include "console/core/tests/counting_alerts.h"

namespace vmr::console {
namespace {

double g_event_to_row_ms = 0;
double g_rows_per_s = 0;
double g_full_per_s = 0;

using Quiet = vmr::console::CountingAlerts;

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

bool Registered(uint32_t program) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, program, 1, IPPROTO_TCP) != 0;
}

// The full console without a screen: its relays are started for real.
class BenchShell : public ConsoleShell {
 public:
  void ShowMessage(const std::string&) override {}
  void SetWaitCursor(bool) override {}
  void ShowSplash() override {}
  bool CreateMainFrame() override { return true; }
  void ShowMainFrame(bool) override {}
  std::string ComputerName() override { return HostName(); }
  RemoteStartPorts& Remote() override { return remote_; }
  PasswordPromptPort* LoginPrompt() override { return nullptr; }
  AlertPort* Alerts() override { return &alerts_; }
  NotificationPort* Mail() override { return nullptr; }
  void RestoreAndOpenConfiguration() override {}
  void Raise() override {}
  void DestroyWindows() override {}

 private:
  SystemRemoteStart remote_;
  Quiet alerts_;
};

// The main frame's loop: serves the main window's messages as they come and ticks
// the scheduler every 100 ms, until `view` has more than `rows` rows or 10 s passed.
// True when a row came.
bool RunUntilNewRow(ConsoleSession& session, const EventViewModel& view, int rows) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto next_tick = start + std::chrono::milliseconds(100);
  while (view.RowCount() == rows) {
    const auto now = Clock::now();
    if (now - start > std::chrono::seconds(10)) return false;
    if (now >= next_tick) {
      theDataStore->Scheduler().Tick();
      next_tick += std::chrono::milliseconds(100);
      continue;
    }
    const long wait_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now).count() + 1;
    if (session.Endpoint()->Wait(wait_ms) == platform::WaitResult::kSignaled) {
      while (session.Endpoint()->DispatchOne()) {
      }
    }
  }
  return true;
}

void BM_EventToRow(benchmark::State& state) {
  if (!vmr::testing::RpcbindRunning()) {
    state.SkipWithError("rpcbind is not running (scripts/start-rpcbind)");
    return;
  }
  ::signal(SIGPIPE, SIG_IGN);
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess svc;
  if (!svc.running()) {
    state.SkipWithError("arraysvc did not start");
    return;
  }
  rpc::test::DaemonProcess cmdserver("cmdserver");
  if (!cmdserver.WaitUntil([] { return Registered(rpc::kTconfProgram); })) {
    state.SkipWithError("cmdserver did not register");
    return;
  }
  rpc::test::DaemonProcess evtsender("evtsender");
  ElementClassRegistry classes;
  const std::filesystem::path folder = root.path() / "console";
  std::filesystem::create_directories(folder);
  BenchShell shell;
  ConsoleSession session(ConsoleBuild::kFull, folder.string());
  if (!session.Start(shell) || !session.Endpoint()) {
    state.SkipWithError("the console did not start");
    return;
  }
  // The view goes before the console's models do.
  auto view_holder = std::make_unique<EventViewModel>(session.EventList(), nullptr, kLogKindCurrent);
  EventViewModel& view = *view_holder;
  // Not measured: the first event shows that the whole path is up.
  int rows = view.RowCount();
  if (svc.Control("fail-drive 5").rfind("ok", 0) != 0 || !RunUntilNewRow(session, view, rows)) {
    state.SkipWithError("the first event did not arrive");
    view_holder.reset();
    session.Shutdown();
    return;
  }
  double total_ms = 0;
  int samples = 0;
  for (auto _ : state) {
    rows = view.RowCount();
    const auto start = std::chrono::steady_clock::now();
    if (svc.Control("raise-event 5 7 3").rfind("ok", 0) != 0) {
      state.SkipWithError("the fault could not be injected");
      break;
    }
    if (!RunUntilNewRow(session, view, rows)) {
      state.SkipWithError("no row");
      break;
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++samples;
  }
  if (samples > 0) g_event_to_row_ms = total_ms / samples;
  // Ends the relays too.
  view_holder.reset();
  session.Shutdown();
}
BENCHMARK(BM_EventToRow)->Unit(benchmark::kMillisecond)->Iterations(10);

// A data store of its own in a scratch folder, open while it lives, for the event
// list models measured without a server.
class ScratchStore {
 public:
  ScratchStore() {
    StoreOptions options;
    options.folder = root_.path().string();
    RDataStore::Open("VMR.DAT", options);
  }
  ~ScratchStore() { RDataStore::Close(); }

 private:
  vmr::testing::TempRoot root_;
  ElementClassRegistry classes_;
};

void BM_EventLogRows(benchmark::State& state) {
  ScratchStore store;
  Quiet alerts;
  double seconds = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    REventList model(&alerts, nullptr);
    EventViewModel view(&model, nullptr, kLogKindCurrent);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 10000; ++i) {
      model.AddEvent(i + 1, i % 2 ? "alpha" : "bravo", static_cast<uint8_t>(1 + i % 3),
                     1000000 + (i * 7919) % 100000, "Event text number " + std::to_string(i));
    }
    view.SortBy(0);
    view.SortBy(2);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rows += view.RowCount();
  }
  if (seconds > 0) g_rows_per_s = static_cast<double>(rows) / seconds;
}
BENCHMARK(BM_EventLogRows)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EventLogFull(benchmark::State& state) {
  ScratchStore store;
  Quiet alerts;
  double seconds = 0;
  int64_t events = 0;
  for (auto _ : state) {
    REventList model(&alerts, nullptr);
    EventViewModel view(&model, nullptr, kLogKindCurrent);
    const auto add = [&](uint32_t number) {
      model.AddEvent(number, "alpha", 3, 1000000 + number, "Event text number " + std::to_string(number));
    };
    for (uint32_t i = 1; i <= kMaxEventEntries; ++i) add(i);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 1; i <= 10000; ++i) add(kMaxEventEntries + i);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    events += 10000;
  }
  if (seconds > 0) g_full_per_s = static_cast<double>(events) / seconds;
}
BENCHMARK(BM_EventLogFull)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vmr::console

int main(int argc, char** argv) {
  vmr::bench::RunBenchmarks(argc, argv);
  std::printf("event_to_row_ms: %.1f\n", vmr::console::g_event_to_row_ms);
  std::printf("event_log_rows_per_s: %.0f\n", vmr::console::g_rows_per_s);
  std::printf("event_log_full_per_s: %.0f\n", vmr::console::g_full_per_s);
  return vmr::console::g_event_to_row_ms > 0 && vmr::console::g_rows_per_s > 0 && vmr::console::g_full_per_s > 0
             ? 0
             : 1;
}
