// Remote requests through the command server: rRPCCommand_V1 carrying command 42
// (configuration time stamp) from a TCONF client through cmdserver to the array
// service, against the null procedure of the same server. The benchmark starts
// arraysvc and cmdserver itself under a fresh machine root; it needs rpcbind running
// (scripts/start-rpcbind). Prints "rpc_command_ratio: X", the command rate divided
// by the null-procedure rate.
#include <benchmark/benchmark.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "api/api_records.h"
#include "platform/bytes.h"
#include "rpc/station/tconf_client.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace {

using namespace vmr;

// Opens a TCONF client on loopback with a 25 s timeout, names the caller session "bench" with
// identity 1 and logs on. On success the key from the logon goes into `caller`, so the later Null,
// Command and Logoff calls carry it. On a refused logon `why` is overwritten; when Open itself
// fails, `why` keeps what Open or the caller left there.
std::unique_ptr<rpc::TconfClient> Connect(rpc::CallerSession* caller, std::string* why) {
  auto client = rpc::TconfClient::Open("127.0.0.1", std::chrono::seconds(25), why);
  if (!client) return nullptr;
  platform::StoreText(caller->name.data(), caller->name.size(), "bench");
  caller->identity = 1;
  rpc::LoginText login{1, 6, "CEHED "};
  rpc::ConsoleAddr station{"127.0.0.1", "localhost", "TCP"};
  uint32_t key = 0;
  if (!client->Logon(*caller, &login, 0, station.Bytes(), &key).ok()) {
    *why = "logon refused";
    return nullptr;
  }
  caller->key = key;
  return client;
}

// Baseline for the ratio: each pass is one round trip of the server's null procedure, with nothing
// done behind it.
void BM_TconfNull(benchmark::State& state) {
  rpc::CallerSession caller;
  std::string why = "no command server registered with rpcbind";
  auto client = Connect(&caller, &why);
  if (!client) {
    state.SkipWithError(why.c_str());
    return;
  }
  // A failed call marks the run as errored, so the reporter records no rate for it and main exits
  // with 1.
  for (auto _ : state) {
    if (client->Null().rpc != RPC_SUCCESS) {
      state.SkipWithError("null call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // Logoff comes after the timed loop, so ending the session is not counted.
  client->Logoff(caller);
}
BENCHMARK(BM_TconfNull)->UseRealTime()->MinTime(2.0);

void BM_TconfCommand42(benchmark::State& state) {
  rpc::CallerSession caller;
  std::string why = "no command server registered with rpcbind";
  auto client = Connect(&caller, &why);
  if (!client) {
    state.SkipWithError(why.c_str());
    return;
  }
  // One request frame reused by every pass.
  uint8_t buffer[rpc::kCommandBufferSize] = {};
  uint32_t sequence = 0;
  for (auto _ : state) {
    // The frame is cleared each pass, so no bytes from the previous pass carry over into the
    // request.
    std::fill(buffer, buffer + sizeof buffer, 0);
    // The sequence is masked, so it wraps inside the field instead of running past it.
    platform::StoreU32(buffer + api::kReqSequence, sequence++ & api::kSequenceMask);
    platform::StoreU32(buffer + api::kReqCommand, api::kCmdGetTimeStamp);
    platform::StoreU32(buffer + api::kReqLength, api::kRequestLengthWord);
    platform::StoreU32(buffer + api::kReqStatus, api::kStatusRequestPending);
    if (!client->Command(caller, rpc::kLevelRead, buffer).ok()) {
      state.SkipWithError("command 42 failed");
      break;
    }
    // Keeps the frame from being treated as unused after the call.
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations());
  client->Logoff(caller);
}
BENCHMARK(BM_TconfCommand42)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's rate (calls per second of real time) for the ratio.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text, so that the figure can be picked from the output.
  RateReporter() : ConsoleReporter(OO_Tabular) {}
  // Rate is iterations over real accumulated time, e.g. 50000 calls in 2.5 s give 20000 per
  // second. Rates are keyed by function name so main can look them up, and errored runs are left
  // out.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.real_accumulated_time > 0) {
        rates[run.run_name.function_name] =
            static_cast<double>(run.iterations) / run.real_accumulated_time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

// Asks the portmapper on loopback whether version 1 of `program` has a TCP port; a port of 0 means
// it is not registered.
bool Registered(uint32_t program) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, program, 1, IPPROTO_TCP) != 0;
}

}  // namespace

// The third argument 0 keeps a source directory already set in the environment. SIGPIPE is ignored
// so that a write to a closed socket fails instead of ending the process.
int main(int argc, char** argv) {
  ::setenv("VMR_TEST_SOURCE_DIR", VMR_SOURCE_DIR, 0);
  ::signal(SIGPIPE, SIG_IGN);
  if (!vmr::testing::RpcbindRunning()) {
    std::fprintf(stderr, "rpc_command_bench: rpcbind is not running (scripts/start-rpcbind starts it)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  {
    vmr::testing::TempRoot root;
    // Drops any earlier registration of the program, so Registered turns true only once this
    // cmdserver registers.
    pmap_unset(rpc::kTconfProgram, rpc::kTconfVersion);
    vmr::testing::ArraySvcProcess svc;
    rpc::test::DaemonProcess cmdserver("cmdserver");
    if (!svc.running() || !cmdserver.WaitUntil([] { return Registered(rpc::kTconfProgram); })) {
      std::fprintf(stderr, "rpc_command_bench: arraysvc or cmdserver did not start\n");
      return 1;
    }
    // The benchmarks run inside this block, so cmdserver, arraysvc and the temporary root are torn
    // down, in that order, before Shutdown.
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  // operator[] yields 0 for a benchmark that left no rate, which the check below catches.
  const double null_rate = reporter.rates["BM_TconfNull"];
  const double command_rate = reporter.rates["BM_TconfCommand42"];
  if (null_rate <= 0 || command_rate <= 0) {
    std::fprintf(stderr, "rpc_command_bench: a benchmark did not run\n");
    return 1;
  }
  // E.g. 8000 command calls per second against 20000 null calls per second prints 0.400.
  std::printf("rpc_command_ratio: %.3f\n", command_rate / null_rate);
  return 0;
}
