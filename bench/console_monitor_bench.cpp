// The System Monitor's current event log: how long a fault injected into arraysvc
// takes to become a row of the local server (the local-only console, its scheduler
// ticking every 100 ms as the main frame's timer does), and how fast 10,000 events
// go into the view and are sorted. Prints "event_to_row_ms: X" and
// "event_log_rows_per_s: Y".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "console/app/console_session.h"
#include "console/app/local_start.h"
#include "console/core/events/event_list.h"
#include "console/core/model/element_classes.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/event_view_model.h"
#include "console/monitor/server_list.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

double g_event_to_row_ms = 0;
double g_rows_per_s = 0;

class Quiet : public AlertPort {
 public:
  bool MainWindowExists() override { return true; }
  bool MainWindowMinimized() override { return false; }
  void Beep() override {}
  void FlashTitleBar() override {}
  void ShowMessage(const std::string&) override {}
  void RunCriticalEventWindow(const std::string&, const std::string&) override {}
  void CloseCriticalEventWindow() override {}
};

class BenchShell : public ConsoleShell {
 public:
  void ShowMessage(const std::string&) override {}
  void SetWaitCursor(bool) override {}
  void ShowSplash() override {}
  bool CreateMainFrame() override { return true; }
  void ShowMainFrame(bool) override {}
  std::string ComputerName() override { return "benchhost"; }
  RemoteStartPorts& Remote() override { return remote_; }
  PasswordPromptPort* LoginPrompt() override { return nullptr; }
  AlertPort* Alerts() override { return &alerts_; }
  NotificationPort* Mail() override { return nullptr; }
  void RestoreAndOpenConfiguration() override {}
  void Raise() override {}
  void DestroyWindows() override {}

 private:
  LocalRemoteStart remote_;
  Quiet alerts_;
};

void BM_EventToRow(benchmark::State& state) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess svc;
  if (!svc.running()) {
    state.SkipWithError("arraysvc did not start");
    return;
  }
  ElementClassRegistry classes;
  const std::filesystem::path folder = root.path() / "console";
  std::filesystem::create_directories(folder);
  BenchShell shell;
  ConsoleSession session(ConsoleBuild::kLocalOnly, folder.string());
  if (!session.Start(shell)) {
    state.SkipWithError("the console did not start");
    return;
  }
  EventViewModel view(session.EventList(), nullptr, kLogKindCurrent);
  int device = 0;
  double total_ms = 0;
  int samples = 0;
  for (auto _ : state) {
    const int rows = view.RowCount();
    // The first fault fails a drive; later ones raise a service event on it.
    const std::string line = device++ == 0 ? "fail-drive 5" : "raise-event 5 7 3";
    const auto start = std::chrono::steady_clock::now();
    if (svc.Control(line).rfind("ok", 0) != 0) {
      state.SkipWithError("the fault could not be injected");
      break;
    }
    // The main frame's timer: a tick every 100 ms.
    auto next = start;
    while (view.RowCount() == rows) {
      theDataStore->Scheduler().Tick();
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) break;
    }
    if (view.RowCount() == rows) {
      state.SkipWithError("no row");
      break;
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++samples;
  }
  if (samples > 0) g_event_to_row_ms = total_ms / samples;
}
BENCHMARK(BM_EventToRow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EventLogRows(benchmark::State& state) {
  vmr::testing::TempRoot root;
  ElementClassRegistry classes;
  StoreOptions options;
  options.folder = root.path().string();
  RDataStore::Open("VMR.DAT", options);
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
  RDataStore::Close();
}
BENCHMARK(BM_EventLogRows)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vmr::console

int main(int argc, char** argv) {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ::setenv("VMR_BIN_DIR", self.c_str(), 0);
  ::setenv("VMR_TEST_SOURCE_DIR", VMR_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("event_to_row_ms: %.1f\n", vmr::console::g_event_to_row_ms);
  std::printf("event_log_rows_per_s: %.0f\n", vmr::console::g_rows_per_s);
  return vmr::console::g_event_to_row_ms > 0 && vmr::console::g_rows_per_s > 0 ? 0 : 1;
}
