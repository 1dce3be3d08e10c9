// The command relay on a machine whose command server is not running: the console
// opens the server again and again, and the relay says why it cannot, once.
#include "rpc/station/open_failure_notice.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <rpc/pmap_clnt.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "rpc/station/command_relay.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/log_recorder.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

namespace r = relay;

// Standard error, taken into a file while it lives.
class StderrCapture {
 public:
  // Flushes stderr first so text buffered for the old target is not written into the file. It
  // keeps a duplicate of descriptor 2 for Restore, then points descriptor 2 at the file. Closing f
  // afterwards leaves the file open through descriptor 2.
  explicit StderrCapture(std::string file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    std::FILE* f = std::fopen(file_.c_str(), "w");
    ::dup2(::fileno(f), STDERR_FILENO);
    std::fclose(f);
  }
  ~StderrCapture() { Restore(); }
  // Restores before reading, so whatever stderr still buffered has been flushed into the file.
  // Calling it again is harmless, because Restore then does nothing.
  std::string Text() {
    Restore();
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // saved_ at -1 means stderr is already back, so the destructor after Text does nothing.
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string file_;
  int saved_ = -1;
};

// Counts overlapping matches too, because each search restarts one character past the last match;
// "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Opens the same unreachable server five times and expects exactly one line on stderr and one
// logged entry.
TEST(RpcRelayNotice, ACommandServerThatIsNotRunningIsSaidOncePlainly) {
  ASSERT_NO_FATAL_FAILURE(testing::RequireRpcbind());
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // pmap_getport gives port 0 when nothing is registered for the program, so a nonzero answer
  // means a real command server would answer and the test cannot run.
  if (pmap_getport(&loopback, kTconfProgram, kTconfVersion, IPPROTO_TCP) != 0) {
    GTEST_SKIP() << "a command server runs on this machine";
  }
  testing::TempRoot root;
  testing::LogRecorder log;
  CommandRelay relay;  // clients through each server's portmapper, as cmdrelay makes them
  std::string errors;
  {
    StderrCapture capture((root.path() / "stderr").string());
    // All five opens must fail, but only the first may say why; later identical failures for the
    // same server stay quiet.
    for (int i = 0; i < 5; ++i) {
      // The block starts zeroed, so every field not set below reads as zero.
      std::array<uint8_t, r::kBlockSize> block{};
      platform::StoreU32(block.data() + r::kCommand, r::kOpenSession);
      platform::StoreText(block.data() + r::kTransport, r::kTransportSize, "TCP");
      platform::StoreText(block.data() + r::kServerName, r::kServerNameSize, "127.0.0.1");
      EXPECT_EQ(relay.Management(block.data()), r::kStatusOpenFailed);
    }
    // The text is read while the capture is still in scope, before its destructor runs.
    errors = capture.Text();
  }
  const std::string said =
      "cmdrelay: cannot reach the command server on 127.0.0.1: no command server is registered "
      "with rpcbind there (RPC program 300503): cmdserver is not running on 127.0.0.1";
  EXPECT_EQ(Count(errors, said), 1u) << errors;
  // A single newline across all of stderr means the notice was the only line the relay wrote.
  EXPECT_EQ(Count(errors, "\n"), 1u) << errors;
  const std::vector<std::string> logged = log.From("cmdrelay");
  ASSERT_EQ(logged.size(), 1u);
  // The log entry lacks the program prefix, so the prefix is added before checking that the entry
  // starts with the expected text.
  EXPECT_EQ(("cmdrelay: " + logged[0]).rfind(said, 0), 0u) << logged[0];
}

// rpcbind still names a port for the command server, and nothing takes connections
// there (a command server that ended without taking back its registration): the relay
// says the command server did not answer, not that rpcbind does not.
TEST(RpcRelayNotice, ARegistrationNamingADeadPortIsSaidAsACommandServerThatDidNotAnswer) {
  ASSERT_NO_FATAL_FAILURE(testing::RequireRpcbind());
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (pmap_getport(&loopback, kTconfProgram, kTconfVersion, IPPROTO_TCP) != 0) {
    GTEST_SKIP() << "a command server runs on this machine";
  }
  // A port that was just free, and is closed again.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in any = loopback;
  any.sin_port = 0;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  socklen_t length = sizeof any;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length), 0);
  ::close(probe);
  ASSERT_TRUE(pmap_set(kTconfProgram, kTconfVersion, IPPROTO_TCP, ntohs(any.sin_port)));
  testing::TempRoot root;
  testing::LogRecorder log;
  CommandRelay relay;
  {
    StderrCapture capture((root.path() / "stderr").string());
    std::array<uint8_t, r::kBlockSize> block{};
    platform::StoreU32(block.data() + r::kCommand, r::kOpenSession);
    platform::StoreText(block.data() + r::kTransport, r::kTransportSize, "TCP");
    platform::StoreText(block.data() + r::kServerName, r::kServerNameSize, "127.0.0.1");
    EXPECT_EQ(relay.Management(block.data()), r::kStatusOpenFailed);
    // Called only to put stderr back; this test checks the log rather than stderr.
    capture.Text();
  }
  // Removes the registration made above so that later tests on this machine find no command
  // server.
  pmap_unset(kTconfProgram, kTconfVersion);
  const std::vector<std::string> logged = log.From("cmdrelay");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("the command server did not answer at the port its rpcbind names"), std::string::npos)
      << logged[0];
  EXPECT_EQ(logged[0].find("rpcbind does not answer"), std::string::npos) << logged[0];
}

TEST(RpcRelayNotice, EachKindOfFailureIsSaidOncePerServerInPlainWords) {
  testing::LogRecorder log;
  OpenFailureNotice notice;
  const std::string unregistered = "vm: RPC: Program not registered";
  // Failed returns true when the failure should be told: first for that server, a different error
  // for it, or the first failure after Succeeded. The four true results below are the four
  // expected log entries.
  EXPECT_TRUE(notice.Failed("vm", unregistered));
  EXPECT_FALSE(notice.Failed("vm", unregistered));
  EXPECT_TRUE(notice.Failed("other", unregistered));   // another server
  EXPECT_TRUE(notice.Failed("vm", "vm: RPC: Unknown host"));  // another failure
  notice.Succeeded("vm");
  EXPECT_TRUE(notice.Failed("vm", "vm: RPC: Unknown host"));  // failed again after an answer
  EXPECT_EQ(log.entries.size(), 4u);

  const std::pair<const char*, const char*> cases[] = {
      {"vm: RPC: Program not registered", "cmdserver is not running on vm"},
      {"vm: RPC: Unknown host", "the host name is not known"},
      {"clnttcp_create: RPC: Port mapper failure - RPC: Unable to receive",
       "its rpcbind does not answer"},
      {"clnttcp_create: Connection timed out", "it does not answer in time"},
      // rpcbind named a port where nothing listens.
      {"clnttcp_create: Connection refused", "the command server did not answer at the port its rpcbind names"},
      {"something else", "the RPC runtime failed"},
  };
  // Each runtime error must be explained with the fixed opening, its plain reason, and the
  // original error text in parentheses.
  for (const auto& [error, why] : cases) {
    const std::string text = OpenFailureNotice::Explain("vm", error);
    EXPECT_EQ(text.rfind("cannot reach the command server on vm: ", 0), 0u) << text;
    EXPECT_NE(text.find(why), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("(") + error + ")"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vmr::rpc
