/*
 * Probes the local portmapper over TCP with a hand-built RPC null call and, inside the test's own
 * machine, can restart rpcbind with no saved registrations. RpcbindRunning is the single probe.
 * RequireRpcbind and RpcbindTest::SetUp turn a failed probe into a fatal test failure.
 * RestartRpcbindCold uses the probe to wait for the old rpcbind to stop answering and the new one
 * to start.
 */
#include "testing/rpcbind_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace vmr::testing {
namespace {

constexpr uint16_t kPortmapperPort = 111;
constexpr uint32_t kPortmapperProgram = 100000;
constexpr uint32_t kPortmapperVersion = 2;
// A portmapper on this machine answers at once; this only bounds a broken one.
constexpr int kAnswerWaitMs = 5000;

void PutWord(uint8_t* p, uint32_t v) {
  uint32_t n = htonl(v);
  std::memcpy(p, &n, 4);
}

uint32_t GetWord(const uint8_t* p) {
  uint32_t n;
  std::memcpy(&n, p, 4);
  return ntohl(n);
}

// Loops because a TCP recv may return fewer bytes than asked; each wait is bounded by
// kAnswerWaitMs, and a closed connection or timeout gives false.
bool ReadFully(int fd, uint8_t* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, kAnswerWaitMs) <= 0) return false;
    ssize_t n = ::recv(fd, buf + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool RpcbindRunning() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPortmapperPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    // A null call: record mark, xid, CALL, RPC version 2, program, version,
    // procedure 0, empty credentials and verifier.
    std::array<uint8_t, 44> call{};
    // The first word sets the last-fragment bit and a length of 40, the ten words that follow the
    // mark in the 44-byte call.
    const uint32_t words[] = {0x80000000u | 40, 0x5eed, 0, 2, kPortmapperProgram,
                              kPortmapperVersion, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(words); ++i) PutWord(call.data() + 4 * i, words[i]);
    ok = ::send(fd, call.data(), call.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(call.size());
    // Reply: record mark, xid, REPLY, MSG_ACCEPTED, verifier (2 words), SUCCESS.
    std::array<uint8_t, 28> reply{};
    // Offsets are reply words: 4 is the echoed xid, 8 the message type (1, REPLY), 12 the reply
    // state (0, accepted), 16 and 20 the verifier, and 24 the accept state (0, success).
    ok = ok && ReadFully(fd, reply.data(), reply.size()) && GetWord(reply.data() + 4) == 0x5eed &&
         GetWord(reply.data() + 8) == 1 && GetWord(reply.data() + 12) == 0 &&
         GetWord(reply.data() + 24) == 0;
  }
  ::close(fd);
  return ok;
}

void RequireRpcbind() {
  ASSERT_TRUE(RpcbindRunning())
      << "rpcbind is not running on this machine (no portmapper answers on 127.0.0.1:111). "
         "Start it as root with `rpcbind -w` (or scripts/start-rpcbind) and run the test again.";
}

void RpcbindTest::SetUp() { ASSERT_NO_FATAL_FAILURE(RequireRpcbind()); }

bool InOwnTestMachine() {
  // Process 1 of the test's machine is the script that made it.
  std::ifstream cmdline("/proc/1/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // Both strings must appear somewhere in the NUL-separated command line of process 1.
  return text.find("vmr-test-ns") != std::string::npos && text.find("--inside") != std::string::npos;
}

bool RestartRpcbindCold() {
  if (!InOwnTestMachine()) return false;
  std::vector<pid_t> rpcbinds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string program;
    if (std::getline(comm, program) && program == "rpcbind") rpcbinds.push_back(std::stoi(name));
  }
  for (const pid_t pid : rpcbinds) ::kill(pid, SIGKILL);
  // Polls up to 200 times 10 ms apart, about two seconds, until no portmapper answers.
  for (int i = 0; i < 200 && RpcbindRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (RpcbindRunning()) return false;
  // What a warm start would read back.
  std::error_code ec;
  // Removing both files makes the next rpcbind start with no registrations; a file that is already
  // missing only sets ec.
  for (const char* saved : {"/run/rpcbind/rpcbind.xdr", "/run/rpcbind/portmap.xdr"}) {
    std::filesystem::remove(saved, ec);
  }
  if (std::system("rpcbind -w") != 0) return false;  // returns once it listens
  for (int i = 0; i < 200 && !RpcbindRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return RpcbindRunning();
}

}  // namespace vmr::testing
