// The time to build the element tree of a large configuration (8 adapters, 32
// channels, 480 disks, 60 arrays) through libvxmapi.so against a running arraysvc.
// Prints "tree_build_ms_480: X" and "tree_build_roundtrips_per_s: Y" at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/large_store.h"
#include "bench/run_benchmarks.h"
#include "console/core/sessions/command_codes.h"

namespace {

using namespace vmr::console;
// Counts the API calls of one build.
struct Counting {
  // The wrappers capture nothing, so they reach the real entry points and the counter through
  // these statics. A second CountingTable call replaces `real`.
  static inline VxmEntryPoints real;
  static inline uint64_t calls = 0;
};

// Copies the real table and swaps nine entries for wrappers that count and then forward with the
// same arguments. Entries left unchanged still call the real code and are not counted.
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

// The store and its arraysvc are set up anew on each invocation, outside the timed span. The
// globals keep the figures of the last invocation.
void BM_TreeBuild480(benchmark::State& state) {
  vmr::bench::LargeStore store;
  if (!store.Error().empty()) {
    state.SkipWithError(store.Error().c_str());
    return;
  }
  RSystemElement* server = store.Server();
  // From here on the store calls through the counting copy, so Counting::calls grows with each
  // wrapped API call of each CheckServer.
  VxmEntryPoints counting = CountingTable(theDataStore->Api());
  theDataStore->SetApi(&counting);
  // The counter is reset after setup, so calls made while the store was built are not counted.
  Counting::calls = 0;
  uint64_t builds = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Each pass is one CheckServer of the server element.
    if (!server->CheckServer()) state.SkipWithError("a build failed");
    ++builds;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (builds > 0 && seconds > 0) {
    // E.g. 12 builds in 2.4 s give 200 ms per build; 36000 calls in those 2.4 s give 15000 round
    // trips per second and 3000 per build.
    g_ms_per_build = seconds * 1000.0 / static_cast<double>(builds);
    g_roundtrips_per_s = static_cast<double>(Counting::calls) / seconds;
    state.counters["roundtrips_per_build"] =
        static_cast<double>(Counting::calls) / static_cast<double>(builds);
  }
}
BENCHMARK(BM_TreeBuild480)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Exits with 1 when no build was measured, since g_ms_per_build then stays 0.
int main(int argc, char** argv) {
  vmr::bench::RunBenchmarks(argc, argv);
  std::printf("tree_build_ms_480: %.2f\n", g_ms_per_build);
  std::printf("tree_build_roundtrips_per_s: %.0f\n", g_roundtrips_per_s);
  return g_ms_per_build > 0 ? 0 : 1;
}
