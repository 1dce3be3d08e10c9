// The simulated network: hosts reach each other and nothing else, each has its own
// rpcbind and /run, a link can go down and come back, and nothing is left behind,
// not even when the test that made the network is killed.
#include "testing/net_sim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "testing/rpcbind_check.h"

namespace vmr::testing {
namespace {

using std::chrono::seconds;

// Ended, or a zombie that holds nothing any more.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, comm, state;
  if (!(stat >> pid_text >> comm >> state)) return true;
  return state == "Z";
}

bool GoneWithin(pid_t pid, seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Gone(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// rpcbind in the foreground on one host, answering on its loopback.
pid_t StartRpcbind(SimHost& host) {
  const pid_t pid = host.Spawn({"rpcbind", "-f", "-w"});
  for (int i = 0; i < 500; ++i) {
    if (host.Run({"rpcinfo", "-p", "127.0.0.1"}).exit_code == 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "rpcbind did not answer on " << host.name();
  return pid;
}

class NetSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = SimNetwork::Unavailable();
    ASSERT_TRUE(why.empty()) << why;
  }
};

TEST_F(NetSimTest, HostsReachEachOtherThroughTheirOwnRpcbindsAndNothingElse) {
  struct stat machine_socket_before {};
  const bool machine_has_rpcbind = ::stat("/run/rpcbind.sock", &machine_socket_before) == 0;
  SimNetwork net;
  ASSERT_EQ(net.AddSegment(), 0);
  SimHost* a = net.AddHost("alpha", 1, {0}, true);
  SimHost* b = net.AddHost("beta", 2, {0}, false);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->address(), "198.18.0.1");
  EXPECT_EQ(b->address(), "198.18.0.2");
  StartRpcbind(*a);
  StartRpcbind(*b);

  // Each host asks the other's portmapper across the bridge.
  EXPECT_EQ(a->Run({"rpcinfo", "-p", b->address()}).exit_code, 0);
  EXPECT_EQ(b->Run({"rpcinfo", "-p", a->address()}).exit_code, 0);
  // Each /run is the host's own: rpcbind's socket there is not the machine's.
  const HostRun runs = a->Run({"/bin/sh", "-c", "ls /run; hostname; cat /proc/1/comm"});
  EXPECT_NE(runs.output.find("rpcbind.sock"), std::string::npos) << runs.output;
  EXPECT_NE(runs.output.find("alpha"), std::string::npos) << runs.output;
  EXPECT_NE(runs.output.find("vmrnethost"), std::string::npos) << "own PID namespace: " << runs.output;
  // No route leads anywhere but the segment: asking for one sends nothing.
  EXPECT_NE(a->Run({"ip", "route", "get", "192.0.2.1"}).exit_code, 0);
  EXPECT_EQ(a->Run({"ip", "route", "get", b->address()}).exit_code, 0);

  // The test's thread visits a host's network and comes back.
  {
    SimHost::Inside inside(*b);
    ASSERT_TRUE(inside.ok());
    EXPECT_EQ(std::getenv("VMR_ROOT"), b->root().string());
    EXPECT_TRUE(RpcbindRunning()) << "beta's rpcbind on beta's loopback";
  }
  // The machine's own rpcbind was not touched.
  struct stat machine_socket_after {};
  if (machine_has_rpcbind) {
    ASSERT_EQ(::stat("/run/rpcbind.sock", &machine_socket_after), 0);
    EXPECT_EQ(machine_socket_after.st_ino, machine_socket_before.st_ino);
  }
}

TEST_F(NetSimTest, ALinkGoesDownAndComesBack) {
  SimNetwork net;
  ASSERT_EQ(net.AddSegment(), 0);
  SimHost* a = net.AddHost("alpha", 1, {0}, true);
  SimHost* b = net.AddHost("beta", 2, {0}, true);
  ASSERT_TRUE(a && b);
  StartRpcbind(*b);
  ASSERT_EQ(a->Run({"rpcinfo", "-T", "tcp", b->address(), "100000"}).exit_code, 0);
  ASSERT_TRUE(b->SetLink(false));
  // Nothing answers; the call is given up after a while.
  EXPECT_NE(a->Run({"rpcinfo", "-T", "tcp", b->address(), "100000"}, seconds(2)).exit_code, 0);
  ASSERT_TRUE(b->SetLink(true));
  EXPECT_EQ(a->Run({"rpcinfo", "-T", "tcp", b->address(), "100000"}).exit_code, 0);
}

TEST_F(NetSimTest, AStationOnTwoSegmentsReachesAServerOnEach) {
  SimNetwork net;
  ASSERT_EQ(net.AddSegment(), 0);
  ASSERT_EQ(net.AddSegment(), 1);
  SimHost* station = net.AddHost("station", 1, {0, 1}, false);
  SimHost* left = net.AddHost("left", 2, {0}, true);
  SimHost* right = net.AddHost("right", 3, {1}, true);
  ASSERT_TRUE(station && left && right);
  EXPECT_EQ(station->addresses(), (std::vector<std::string>{"198.18.0.1", "198.18.1.1"}));
  StartRpcbind(*left);
  StartRpcbind(*right);
  EXPECT_EQ(station->Run({"rpcinfo", "-p", left->address()}).exit_code, 0);
  EXPECT_EQ(station->Run({"rpcinfo", "-p", right->address()}).exit_code, 0);
  // The segments are apart: the servers do not reach each other.
  EXPECT_NE(left->Run({"ip", "route", "get", right->address()}).exit_code, 0);
}

TEST_F(NetSimTest, TearDownLeavesNothingBehind) {
  std::filesystem::path folder;
  std::vector<pid_t> holders;
  pid_t sleeper = -1;
  {
    SimNetwork net;
    folder = net.folder();
    ASSERT_EQ(net.AddSegment(), 0);
    SimHost* station = net.AddHost("station", 1, {0}, false);
    SimHost* server = net.AddHost("server", 2, {0}, true);
    ASSERT_TRUE(station && server);
    holders = {station->holder(), server->holder()};
    sleeper = station->Spawn({"sleep", "600"});  // the station's pids are the test's
    server->Spawn({"sleep", "600"});
    ASSERT_TRUE(std::filesystem::exists(server->root()));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  for (pid_t pid : holders) EXPECT_TRUE(Gone(pid)) << pid;
  EXPECT_TRUE(Gone(sleeper));
}

// A test killed outright: its hosts end with it, and the next network removes its
// folder.
TEST_F(NetSimTest, AKilledTestLeavesNothingBehind) {
  // The victim's orphans come to this process, which reaps them, rather than to a
  // process 1 that might not.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t victim = ::fork();
  ASSERT_GE(victim, 0);
  if (victim == 0) {
    ::close(report[0]);
    SimNetwork net;
    net.AddSegment();
    SimHost* station = net.AddHost("station", 1, {0}, false);
    SimHost* server = net.AddHost("server", 2, {0}, true);
    if (!station || !server) ::_exit(1);
    const pid_t pids[] = {station->holder(), server->holder(), station->Spawn({"sleep", "600"}),
                          net.AddSegment() >= 0 ? 0 : -1};
    (void)!::write(report[1], pids, sizeof pids);
    const std::string folder = net.folder().string();
    (void)!::write(report[1], folder.data(), folder.size());
    ::close(report[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t pids[4] = {};
  char folder_text[256] = {};
  ASSERT_EQ(::read(report[0], pids, sizeof pids), static_cast<ssize_t>(sizeof pids));
  ASSERT_GT(::read(report[0], folder_text, sizeof folder_text - 1), 0);
  ::close(report[0]);
  const std::filesystem::path folder = folder_text;
  ASSERT_TRUE(std::filesystem::exists(folder / "server"));

  ::kill(victim, SIGKILL);
  int status = 0;
  ::waitpid(victim, &status, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(GoneWithin(pids[i], seconds(20))) << pids[i];
  // Every holder of the victim (its bridges' too) ends and is reaped here.
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (::waitpid(-1, &status, WNOHANG) >= 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(errno, ECHILD) << "a holder of the killed test is still running";
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  // The next network made on this machine (this one, or another test's running
  // beside it) removes the dead test's folder.
  SimNetwork next;
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace vmr::testing
