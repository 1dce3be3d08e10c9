// The start of every benchmark program: the test fixtures find the source tree (the
// programs it starts, arraysvc, the relays, the agents, and the suite's libraries lie
// in the same build tree, where testing/suite_folders.h finds them); then Google
// Benchmark runs what the command line asks for.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace vmr::bench {

inline void RunBenchmarks(int& argc, char** argv) {
  ::setenv("VMR_TEST_SOURCE_DIR", VMR_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

}  // namespace vmr::bench
