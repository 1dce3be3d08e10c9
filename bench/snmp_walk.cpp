// SNMP bulk walks of the storage MIB against the same snmpd's own MIB, for each way
// snmpd hosts the agent: a full snmpbulkwalk of 1.3.6.1.4.1.64999.2.12 (values
// fetched from a running arraysvc) and a full snmpbulkwalk of snmpd's own
// 1.3.6.1.2.1, each in varbinds per second, the tools' start-up included in both.
// Prints at the end, ours divided by snmpd's own in the same run:
//   snmp_bulkwalk_ratio: X          (the agent inside snmpd, vmrmibmod.so)
//   snmp_bulkwalk_ratio_agentx: X   (the agent in vmrmibd, through AgentX)
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "testing/arraysvc_process.h"
#include "testing/snmp_daemons.h"
#include "testing/temp_root.h"

namespace {

using vmr::testing::ArraySvcProcess;
using vmr::testing::SnmpDaemons;
using vmr::testing::SnmpHosting;
using vmr::testing::TempRoot;

constexpr const char* kOurSubtree = "1.3.6.1.4.1.64999.2.12";
constexpr const char* kSnmpdSubtree = "1.3.6.1.2.1";
constexpr std::array<SnmpHosting, 2> kHostings = {SnmpHosting::kInProcess,
                                                  SnmpHosting::kAgentX};

// arraysvc and, for each hosting, snmptrapd and snmpd serving the storage MIB;
// started once for every benchmark.
struct Rig {
  TempRoot root;
  std::unique_ptr<ArraySvcProcess> svc;
  std::array<std::unique_ptr<SnmpDaemons>, 2> daemons;
  std::string error;

  Rig() {
    svc = std::make_unique<ArraySvcProcess>();
    if (!svc->running()) {
      error = "arraysvc did not start";
      return;
    }
    for (size_t i = 0; i < kHostings.size(); ++i) {
      auto d = std::make_unique<SnmpDaemons>(
          root.path() / vmr::testing::HostingName(kHostings[i]), kHostings[i]);
      if (!d->Start() || !d->StartAgent(&error)) {
        if (error.empty()) error = "snmpd did not start";
        return;
      }
      daemons[i] = std::move(d);
    }
  }
  ~Rig() {
    for (auto& d : daemons) d.reset();
    svc.reset();
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

size_t CountVarbinds(const std::string& out) {
  size_t n = 0;
  for (size_t at = 0; (at = out.find(" = ", at)) != std::string::npos; at += 3) ++n;
  return n;
}

// Varbinds per second: [hosting][0 ours, 1 snmpd's own].
double g_rate[2][2] = {};

void BulkWalk(benchmark::State& state, size_t hosting, size_t which) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const char* subtree = which == 0 ? kOurSubtree : kSnmpdSubtree;
  SnmpDaemons& d = *rig.daemons[hosting];
  size_t varbinds = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto r = d.Tool("snmpbulkwalk", {"-v2c", "-c", "public", "-t", "5", d.agent(), subtree});
    if (r.exit_code != 0) {
      state.SkipWithError(r.err.c_str());
      return;
    }
    varbinds += CountVarbinds(r.out);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetItemsProcessed(static_cast<int64_t>(varbinds));
  state.counters["varbinds_per_walk"] =
      static_cast<double>(varbinds) / static_cast<double>(state.iterations());
  if (seconds > 0) g_rate[hosting][which] = static_cast<double>(varbinds) / seconds;
}

void BM_BulkWalkStorageMibInProcess(benchmark::State& state) { BulkWalk(state, 0, 0); }
void BM_BulkWalkSnmpdMib2InProcess(benchmark::State& state) { BulkWalk(state, 0, 1); }
void BM_BulkWalkStorageMibAgentX(benchmark::State& state) { BulkWalk(state, 1, 0); }
void BM_BulkWalkSnmpdMib2AgentX(benchmark::State& state) { BulkWalk(state, 1, 1); }
#define VMR_WALK_BENCHMARK(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime()
VMR_WALK_BENCHMARK(BM_BulkWalkStorageMibInProcess);
VMR_WALK_BENCHMARK(BM_BulkWalkSnmpdMib2InProcess);
VMR_WALK_BENCHMARK(BM_BulkWalkStorageMibAgentX);
VMR_WALK_BENCHMARK(BM_BulkWalkSnmpdMib2AgentX);

}  // namespace

int main(int argc, char** argv) {
  // arraysvc, vmrmibd, vmrmibmod.so and libvmrmib.so live beside this program.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ::setenv("VMR_BIN_DIR", self.c_str(), 0);
  ::setenv("VMR_TEST_SOURCE_DIR", VMR_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& rates : g_rate)
    if (rates[0] <= 0 || rates[1] <= 0) return 1;
  std::printf("storage MIB varbinds per second (snmpbulkwalk, inside snmpd): %.0f\n",
              g_rate[0][0]);
  std::printf("snmpd's own varbinds per second (snmpbulkwalk of 1.3.6.1.2.1): %.0f\n",
              g_rate[0][1]);
  std::printf("snmp_bulkwalk_ratio: %.3f\n", g_rate[0][0] / g_rate[0][1]);
  std::printf("storage MIB varbinds per second (snmpbulkwalk, through AgentX): %.0f\n",
              g_rate[1][0]);
  std::printf("snmpd's own varbinds per second (snmpbulkwalk of 1.3.6.1.2.1): %.0f\n",
              g_rate[1][1]);
  std::printf("snmp_bulkwalk_ratio_agentx: %.3f\n", g_rate[1][0] / g_rate[1][1]);
  return 0;
}
