// The time to build the configuration document of a large configuration (8 adapters,
// 32 channels, 480 disks, 60 arrays) from an element tree already in the data store,
// and to fill both of its trees, as the storage-configuration window does when it
// opens. The element tree is read once through libvxmapi.so from a running arraysvc;
// the objects' own commands (partition checks, cache figures) go to it as well.
// Prints "config_document_ms_480: X" at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/large_store.h"
#include "bench/run_benchmarks.h"
#include "console/config/document/sc_doc.h"
#include "console/core/model/system_element.h"

namespace {

using namespace vmr::console;
using namespace vmr::console::config;

// A tree control that keeps nothing.
class NullTree : public ConfigTreeSink {
 public:
  Item Insert(Item, const std::string&, int, int, RUIData*) override { return ++items; }
  Item items = 0;
};

double g_ms_per_document = 0;

void BM_ConfigDocument480(benchmark::State& state) {
  vmr::bench::LargeStore store;
  if (!store.Error().empty()) {
    state.SkipWithError(store.Error().c_str());
    return;
  }
  RSystemElement* server = store.Server();
  uint64_t documents = 0;
  size_t items = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    CScDoc doc(server->Key());
    NullTree physical, logical;
    doc.FillPhysicalTree(physical);
    doc.FillLogicalTree(logical);
    items = physical.items + logical.items;
    ++documents;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (documents > 0 && seconds > 0) {
    g_ms_per_document = seconds * 1000.0 / static_cast<double>(documents);
    state.counters["tree_items"] = static_cast<double>(items);
  }
}
BENCHMARK(BM_ConfigDocument480)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  vmr::bench::RunBenchmarks(argc, argv);
  std::printf("config_document_ms_480: %.2f\n", g_ms_per_document);
  return g_ms_per_document > 0 ? 0 : 1;
}
