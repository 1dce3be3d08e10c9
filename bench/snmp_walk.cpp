// SNMP walk speed of the storage MIB against the master agent's own MIB: a full
// snmpbulkwalk of 1.3.6.1.4.1.64999.2.12 (served by vmrmibd through AgentX, values
// fetched from a running arraysvc) and an snmpwalk of the same snmpd's own
// 1.3.6.1.2.1 subtree, each in objects per second (the tools' start-up included in
// both). Prints "snmp_walk_ratio: X" (ours divided by snmpd's) at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "testing/arraysvc_process.h"
#include "testing/snmp_daemons.h"
#include "testing/temp_root.h"

namespace {

using vmr::testing::ArraySvcProcess;
using vmr::testing::SnmpDaemons;
using vmr::testing::TempRoot;

constexpr const char* kOurSubtree = "1.3.6.1.4.1.64999.2.12";
constexpr const char* kSnmpdSubtree = "1.3.6.1.2.1";

// arraysvc, snmptrapd, snmpd and vmrmibd, started once for both benchmarks.
struct Rig {
  TempRoot root;
  std::unique_ptr<ArraySvcProcess> svc;
  std::unique_ptr<SnmpDaemons> daemons;
  pid_t agent = -1;
  bool ready = false;

  Rig() {
    svc = std::make_unique<ArraySvcProcess>();
    if (!svc->running()) return;
    daemons = std::make_unique<SnmpDaemons>(root.path() / "snmp");
    if (!daemons->Start()) return;
    agent = vmr::testing::SpawnLogged(
        std::string(std::getenv("VMR_BIN_DIR")) + "/vmrmibd",
        {"vmrmibd", "-x", daemons->agentx_socket().string(), "-p", "1"},
        daemons->Environment(), root.path() / "vmrmibd.log");
    for (int i = 0; agent > 0 && i < 3000 && !ready; ++i) {
      auto r = daemons->Tool("snmpget", {"-v2c", "-c", "public", daemons->agent(),
                                         std::string(kOurSubtree) + ".1.1.0"});
      ready = r.out.find("INTEGER: 4") != std::string::npos;
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Rig() {
    vmr::testing::StopProcess(agent);
    daemons.reset();
    svc.reset();
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

size_t CountObjects(const std::string& out) {
  size_t n = 0;
  for (size_t at = 0; (at = out.find(" = ", at)) != std::string::npos; at += 3) ++n;
  return n;
}

double g_ours = 0, g_snmpd = 0;

void Walk(benchmark::State& state, const char* tool, const char* subtree, double* rate) {
  Rig& rig = TheRig();
  if (!rig.ready) {
    state.SkipWithError("the SNMP agents did not start");
    return;
  }
  size_t objects = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto r = rig.daemons->Tool(tool, {"-v2c", "-c", "public", "-t", "5", rig.daemons->agent(),
                                      subtree});
    if (r.exit_code != 0) state.SkipWithError(r.err.c_str());
    objects += CountObjects(r.out);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetItemsProcessed(static_cast<int64_t>(objects));
  state.counters["objects_per_walk"] =
      static_cast<double>(objects) / static_cast<double>(state.iterations());
  if (seconds > 0) *rate = static_cast<double>(objects) / seconds;
}

void BM_BulkWalkStorageMib(benchmark::State& state) {
  Walk(state, "snmpbulkwalk", kOurSubtree, &g_ours);
}
BENCHMARK(BM_BulkWalkStorageMib)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_WalkSnmpdMib2(benchmark::State& state) {
  Walk(state, "snmpwalk", kSnmpdSubtree, &g_snmpd);
}
BENCHMARK(BM_WalkSnmpdMib2)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // arraysvc and vmrmibd live beside this program.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ::setenv("VMR_BIN_DIR", self.c_str(), 0);
  ::setenv("VMR_TEST_SOURCE_DIR", VMR_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ours <= 0 || g_snmpd <= 0) return 1;
  std::printf("storage MIB objects per second (snmpbulkwalk through AgentX): %.0f\n", g_ours);
  std::printf("snmpd's own objects per second (snmpwalk of 1.3.6.1.2.1): %.0f\n", g_snmpd);
  std::printf("snmp_walk_ratio: %.3f\n", g_ours / g_snmpd);
  return 0;
}
