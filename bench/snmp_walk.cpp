// SNMP bulk walks of the storage MIB against the same snmpd's own MIB, for each way
// snmpd hosts the agent: a full snmpbulkwalk of 1.3.6.1.4.1.64999.2.12 (values
// fetched from a running arraysvc) and a full snmpbulkwalk of snmpd's own
// 1.3.6.1.2.1, taken in turns, each in varbinds per second, the tools' start-up
// included in both.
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

#include "bench/run_benchmarks.h"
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

// One full snmpbulkwalk of `subtree`: its varbinds, and the seconds it took.
bool TimedWalk(SnmpDaemons& d, const char* subtree, size_t* varbinds, double* seconds,
               std::string* error) {
  auto start = std::chrono::steady_clock::now();
  auto r = d.Tool("snmpbulkwalk", {"-v2c", "-c", "public", "-t", "5", d.agent(), subtree});
  *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.exit_code != 0) {
    *error = r.err;
    return false;
  }
  *varbinds += CountVarbinds(r.out);
  return true;
}

// Varbinds per second of each hosting: [hosting][0 ours, 1 snmpd's own].
double g_rate[2][2] = {};

// Each iteration walks the storage MIB and then snmpd's own MIB through the same
// snmpd, so both see the same load on the machine.
void BM_BulkWalkBoth(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const size_t hosting = static_cast<size_t>(state.range(0));
  SnmpDaemons& d = *rig.daemons[hosting];
  size_t varbinds[2] = {};
  double seconds[2] = {};
  std::string error;
  for (auto _ : state) {
    if (!TimedWalk(d, kOurSubtree, &varbinds[0], &seconds[0], &error) ||
        !TimedWalk(d, kSnmpdSubtree, &varbinds[1], &seconds[1], &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  for (int w : {0, 1})
    if (seconds[w] > 0) g_rate[hosting][w] = static_cast<double>(varbinds[w]) / seconds[w];
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ours_per_walk"] = static_cast<double>(varbinds[0]) / iterations;
  state.counters["snmpd_per_walk"] = static_cast<double>(varbinds[1]) / iterations;
  state.counters["ours_per_s"] = g_rate[hosting][0];
  state.counters["snmpd_per_s"] = g_rate[hosting][1];
  state.SetLabel(vmr::testing::HostingName(kHostings[hosting]));
}
BENCHMARK(BM_BulkWalkBoth)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(6.0)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vmr::bench::RunBenchmarks(argc, argv);
  for (const auto& rates : g_rate)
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
