// The time to build the configuration document of a large configuration (8 adapters,
// 32 channels, 480 disks, 60 arrays) from an element tree already in the data store,
// and to fill both of its trees, as the storage-configuration window does when it
// opens. The element tree is read once through libvxmapi.so from a running arraysvc;
// the objects' own commands (partition checks, cache figures) go to it as well.
// Prints "config_document_ms_480: X" at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/large_configuration.h"
#include "console/config/document/sc_doc.h"
#include "console/core/sessions/data_store.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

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
  vmr::testing::TempRoot root;
  const std::filesystem::path config = root.path() / "large.json";
  std::ofstream(config) << vmr::bench::LargeConfiguration(std::filesystem::path(VMR_SOURCE_DIR) /
                                                          "arraysvc/config/default.json")
                               .dump(1);
  vmr::testing::ArraySvcProcess::Options options;
  options.config = config;
  vmr::testing::ArraySvcProcess svc(options);
  if (!svc.running()) {
    state.SkipWithError("arraysvc did not start");
    return;
  }
  ElementClassRegistry classes;
  StoreOptions store_options;
  store_options.folder = root.path().string();
  RDataStore::Open("VMR.DAT", store_options);
  if (theDataStore->BindApi() != 0) {
    state.SkipWithError("libvxmapi.so did not bind");
    RDataStore::Close();
    return;
  }
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  RSystemElement e;
  e.SetName(host);
  theDataStore->Perform(kTypeSystem, kOpAddServer, &e);
  RSystemElement* server = theDataStore->Systems()->FindByName(host);
  if (!server || theDataStore->Dictionary(kTypeDevice)->Count() != 480) {
    state.SkipWithError("the large configuration was not built");
    RDataStore::Close();
    return;
  }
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
  RDataStore::Close();
}
BENCHMARK(BM_ConfigDocument480)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // arraysvc lives beside this program.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ::setenv("VMR_BIN_DIR", self.c_str(), 0);
  ::setenv("VMR_TEST_SOURCE_DIR", VMR_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("config_document_ms_480: %.2f\n", g_ms_per_document);
  return g_ms_per_document > 0 ? 0 : 1;
}
