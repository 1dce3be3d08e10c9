// The start of every benchmark program: the programs it starts (arraysvc, the relays,
// the agents) are found beside it and the test fixtures find the source tree; then
// Google Benchmark runs what the command line asks for.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace vmr::bench {

inline void RunBenchmarks(int& argc, char** argv) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ::setenv("VMR_BIN_DIR", self.c_str(), 0);
  ::setenv("VMR_TEST_SOURCE_DIR", VMR_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

}  // namespace vmr::bench
