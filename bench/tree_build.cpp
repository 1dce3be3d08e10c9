// The time to build the element tree of a large configuration (8 adapters, 32
// channels, 480 disks, 60 arrays) through libvxmapi.so against a running arraysvc.
// Prints "tree_build_ms_480: X" and "tree_build_roundtrips_per_s: Y" at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace {

using namespace vmr::console;
using nlohmann::json;

constexpr int kAdapters = 8;
constexpr int kChannelsPerAdapter = 4;
constexpr int kDisksPerChannel = 15;
constexpr int kArrays = 60;
constexpr int kMembers = 7;

// The shipped configuration with its adapters, arrays, spares and jobs replaced by a
// large, regular layout built from the shipped records as templates.
json LargeConfiguration(const std::filesystem::path& shipped) {
  json doc = json::parse(std::ifstream(shipped));
  const json adapter_t = doc["adapters"][0];
  json channel_t = adapter_t["channels"][0];
  const json device_t = channel_t["devices"][0];
  const json array_t = doc["arrays"][0];
  channel_t["enclosures"] = json::array();
  uint32_t next = 2;
  json adapters = json::array();
  std::vector<std::vector<uint32_t>> disks(kAdapters);
  for (int a = 0; a < kAdapters; ++a) {
    json ad = adapter_t;
    ad["index"] = next++;
    ad["group_index"] = next++;
    ad["pool_index"] = next++;
    ad["group_number"] = a + 1;
    ad["pci_bus"] = a + 1;
    ad["channels"] = json::array();
    for (int c = 0; c < kChannelsPerAdapter; ++c) {
      json ch = channel_t;
      ch["index"] = next++;
      ch["number"] = c;
      ch["devices"] = json::array();
      for (int d = 0; d < kDisksPerChannel; ++d) {
        json dev = device_t;
        dev["index"] = next;
        dev["scsi_id"] = d;
        disks[a].push_back(next++);
        ch["devices"].push_back(dev);
      }
      ad["channels"].push_back(ch);
    }
    adapters.push_back(ad);
  }
  json arrays = json::array();
  for (int i = 0; i < kArrays; ++i) {
    const int a = i % kAdapters;
    const int slot = i / kAdapters;
    json ar = array_t;
    ar["index"] = next++;
    ar["name"] = "A" + std::to_string(i);
    ar["lun"] = slot;
    ar["members"] = json::array();
    for (int m = 0; m < kMembers; ++m) {
      ar["members"].push_back({{"device", disks[a][slot * kMembers + m]}, {"drive", next++}});
    }
    arrays.push_back(ar);
  }
  doc["adapters"] = adapters;
  doc["arrays"] = arrays;
  doc["spares"] = json::array();
  doc["jobs"] = json::array();
  doc["state"]["next_index"] = next;
  return doc;
}

// Counts the API calls of one build.
struct Counting {
  static inline VxmEntryPoints real;
  static inline uint64_t calls = 0;
};

VxmEntryPoints CountingTable(const VxmEntryPoints& real) {
  Counting::real = real;
  VxmEntryPoints t = real;
  t.vxmGetNextPhysicalComponent = [](uint8_t* b, uint32_t* c, uint8_t* r, uint32_t* s) {
    ++Counting::calls;
    return Counting::real.vxmGetNextPhysicalComponent(b, c, r, s);
  };
  t.vxmGetNextLogicalComponent = [](uint8_t* b, uint32_t* c, uint8_t* r, uint32_t* s) {
    ++Counting::calls;
    return Counting::real.vxmGetNextLogicalComponent(b, c, r, s);
  };
  t.vxmGetNextPhysicalConnection = [](uint8_t* b, uint32_t* c, uint8_t* r) {
    ++Counting::calls;
    return Counting::real.vxmGetNextPhysicalConnection(b, c, r);
  };
  t.vxmGetNextLogicalConnection = [](uint8_t* b, uint32_t* c, uint8_t* r) {
    ++Counting::calls;
    return Counting::real.vxmGetNextLogicalConnection(b, c, r);
  };
  t.vxmGetTimeStamp = [](uint8_t* b, uint32_t* s) {
    ++Counting::calls;
    return Counting::real.vxmGetTimeStamp(b, s);
  };
  t.vxmGetLastEvent = [](uint8_t* b, uint32_t* c, uint8_t* e) {
    ++Counting::calls;
    return Counting::real.vxmGetLastEvent(b, c, e);
  };
  t.vxmGetNextJob = [](uint8_t* b, uint8_t* j) {
    ++Counting::calls;
    return Counting::real.vxmGetNextJob(b, j);
  };
  t.vxmGetServerInfo = [](uint8_t* b, uint8_t* i) {
    ++Counting::calls;
    return Counting::real.vxmGetServerInfo(b, i);
  };
  t.rmGuestManagement = [](VxmSessionRecord s, uint32_t h, uint16_t op, uint32_t* v) {
    ++Counting::calls;
    return Counting::real.rmGuestManagement(s, h, op, v);
  };
  return t;
}

double g_ms_per_build = 0;
double g_roundtrips_per_s = 0;

void BM_TreeBuild480(benchmark::State& state) {
  vmr::testing::TempRoot root;
  const std::filesystem::path config = root.path() / "large.json";
  std::ofstream(config) << LargeConfiguration(std::filesystem::path(VMR_SOURCE_DIR) /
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
  VxmEntryPoints counting = CountingTable(theDataStore->Api());
  theDataStore->SetApi(&counting);
  Counting::calls = 0;
  uint64_t builds = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!server->CheckServer()) state.SkipWithError("a build failed");
    ++builds;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (builds > 0 && seconds > 0) {
    g_ms_per_build = seconds * 1000.0 / static_cast<double>(builds);
    g_roundtrips_per_s = static_cast<double>(Counting::calls) / seconds;
    state.counters["roundtrips_per_build"] =
        static_cast<double>(Counting::calls) / static_cast<double>(builds);
  }
  RDataStore::Close();
}
BENCHMARK(BM_TreeBuild480)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // arraysvc lives beside this program.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ::setenv("VMR_BIN_DIR", self.c_str(), 0);
  ::setenv("VMR_TEST_SOURCE_DIR", VMR_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("tree_build_ms_480: %.2f\n", g_ms_per_build);
  std::printf("tree_build_roundtrips_per_s: %.0f\n", g_roundtrips_per_s);
  return g_ms_per_build > 0 ? 0 : 1;
}
