// cmdserver and evtsender as processes, against a real arraysvc and this machine's
// rpcbind: registration, logons, privileges, the password and list files, requests
// of every kind carried to the service, and events pushed to a console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <atomic>
#include <mutex>
#include <set>
#include <optional>
#include <thread>
#include <vector>

#include "api/service_presence.h"
#include "api/vxm_client.h"
#include "platform/service_records.h"
#include "rpc/server/command_server_daemon.h"
#include "rpc/server/event_sender_daemon.h"
#include "rpc/server/console_table.h"
#include "rpc/server/notify_list_file.h"
#include "rpc/server/password_file.h"
#include "rpc/server/rpc_server_loop.h"
#include "rpc/server/service_main.h"
#include "rpc/station/tconf_client.h"
#include "rpc/station/tev_service.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/tests/daemons_machine.h"
#include "rpc/tests/rpc_test_support.h"
#include "rpc/wire/portmap_registration.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/xdr_proc.h"
#include "rpc/wire/rpc_client.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/damaged_file.h"
#include "testing/fake_clock.h"
#include "testing/log_recorder.h"
#include "testing/rpcbind_check.h"
#include "testing/scoped_environment.h"
#include "testing/suite_folders.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::Caller;
using test::Console;
using test::DaemonProcess;
using test::InitialiseClientLibrary;
using test::StartArrayServiceForDaemons;
using test::Name;
using test::Registered;
using test::ScrambledWith;

constexpr std::chrono::seconds kTimeout{25};

platform::ServiceState ServiceState() {
  platform::ServiceRecord record;
  if (platform::ServiceRecords::Query(kCommandServiceName, &record) != platform::kSvcOk) {
    return platform::ServiceState::kStopped;
  }
  return record.status.state;
}

// rpcbind names a port where TCONF answers: a command server serves there, not a
// dead one's entry.
bool CommandServerFound() {
  const uint16_t port = MappedPort(kTconfProgram, kTconfVersion);
  return port != 0 && AnswersAt(kTconfProgram, kTconfVersion, port);
}

// A cmdserver under `root` (an arraysvc must run there), saying what it says on its
// standard error into `said`.
std::unique_ptr<DaemonProcess> CommandServerIn(const std::filesystem::path& root,
                                               const std::filesystem::path& said) {
  vmr::testing::ScopedEnvironment env;
  env.Set("VMR_ROOT", root.string());
  const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int own = ::dup(STDERR_FILENO);
  if (file >= 0) ::dup2(file, STDERR_FILENO);
  auto process = std::make_unique<DaemonProcess>("cmdserver");
  if (file >= 0) ::dup2(own, STDERR_FILENO);
  if (own >= 0) ::close(own);
  if (file >= 0) ::close(file);
  return process;
}

std::string Said(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a command server standing by says, with the holder's port.
std::string StandingBy(uint16_t holder) {
  return "cmdserver: another command server on this host (port " + std::to_string(holder) +
         ") holds TCONF's registration with rpcbind";
}

// Looks up TCONF in rpcbind again and again while it lives, keeping every port named
// other than `holder` (0: none named), so that a moment when the registration was
// gone or elsewhere is not missed between two looks of a test.
class RegistrationWatch {
 public:
  explicit RegistrationWatch(uint16_t holder) : holder_(holder), thread_([this] { Run(); }) {}
  ~RegistrationWatch() {
    stop_ = true;
    thread_.join();
  }
  std::set<uint16_t> Others() {
    std::lock_guard<std::mutex> lock(mutex_);
    return others_;
  }
  int looks() const { return looks_; }

 private:
  void Run() {
    while (!stop_) {
      const uint16_t named = MappedPort(kTconfProgram, kTconfVersion);
      if (named != holder_) {
        std::lock_guard<std::mutex> lock(mutex_);
        others_.insert(named);
      }
      ++looks_;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  const uint16_t holder_;
  std::atomic<bool> stop_{false};
  std::atomic<int> looks_{0};
  std::mutex mutex_;
  std::set<uint16_t> others_;
  std::thread thread_;
};

class RecordingSink : public EventSink {
 public:
  uint32_t Store(const uint8_t* record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.emplace_back(record, record + kTevRecordSize);
    return 0;
  }
  std::vector<std::vector<uint8_t>> Records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> records_;
};

class RpcDaemons : public vmr::testing::RpcbindTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartArrayServiceForDaemons(service_));
    ASSERT_NO_FATAL_FAILURE(InitialiseClientLibrary(&service_dir_));
  }

  void TearDown() override {
    StopReceiver();
    evtsender_.reset();
    cmdserver_.reset();
    api::vxmApiTerminate();
    service_.reset();
  }

  void StartCommandServer() {
    cmdserver_ = std::make_unique<DaemonProcess>("cmdserver");
    ASSERT_TRUE(cmdserver_->WaitUntil(CommandServerFound))
        << "cmdserver did not register with rpcbind";
    client_ = TconfClient::Open("127.0.0.1", kTimeout);
    ASSERT_TRUE(client_);
  }

  void StartEventSender() {
    evtsender_ = std::make_unique<DaemonProcess>("evtsender");
    ASSERT_GT(evtsender_->pid(), 0);
  }

  void StartReceiver() {
    RpcService::Failure failure;
    tev_ = TevService::Create(&sink_, /*portmapper=*/true, &failure);
    ASSERT_TRUE(tev_);
    loop_.emplace();  // a stopped loop stays stopped: a relay started again has a new one
    receiver_ = std::thread([this] { loop_->Run(); });
  }

  // The receiver goes away as a relay process would: its listener and every connection
  // it accepted are closed. The runtime keeps accepted connections in its own table
  // after the listener is destroyed; left open, a call the event sender had in flight
  // would wait its whole call time-out for an answer that never comes, instead of
  // failing at once. They are shut down, not closed, since the runtime still owns them.
  void StopReceiver() {
    if (loop_) loop_->Stop();
    if (receiver_.joinable()) receiver_.join();
    tev_.reset();
    for (int i = 0; i < svc_max_pollfd; ++i) {
      if (svc_pollfd[i].fd >= 0) ::shutdown(svc_pollfd[i].fd, SHUT_RDWR);
    }
  }

  CallerSession Logon(const std::string& user, const std::string& password, uint32_t* status,
                      const std::string& address = "127.0.0.1", uint32_t identity = 7) {
    CallerSession caller = Caller("server-one", identity);
    const uint16_t seed = DrawCallSeed();
    LoginText login = test::Login(user, password, seed);
    uint32_t key = 0;
    auto reply = client_->Logon(caller, &login, seed, Console(address).Bytes(), &key);
    EXPECT_EQ(reply.rpc, RPC_SUCCESS);
    *status = reply.status;
    caller.key = key;
    return caller;
  }

  CallerSession LogonOk(const std::string& user, const std::string& password,
                        const std::string& address = "127.0.0.1") {
    uint32_t status = 0;
    CallerSession caller = Logon(user, password, &status, address);
    EXPECT_EQ(status, 0u) << std::hex << status;
    return caller;
  }

  // A guest announces this host's console; events are raised until one more reaches
  // it (the event sender registers for events only once it runs).
  void AnnounceAndAwaitAnEvent() {
    CallerSession guest = LogonOk("CEHED", "");
    auto station = Console("127.0.0.1").Bytes();
    uint32_t last = 0;
    ASSERT_TRUE(client_->NotifyActive(guest, &station, &last).ok());
    const size_t before = sink_.Records().size();
    ASSERT_TRUE(evtsender_->WaitUntil([&] {
      service_->Control("raise-event 12 1 3");
      return sink_.Records().size() > before;
    })) << "no event reached the console";
  }

  // A request for `code` with the given sequence number.
  static std::array<uint8_t, kCommandBufferSize> Request(uint32_t code, uint32_t sequence) {
    auto buffer = test::Request(code);
    platform::StoreU32(buffer.data() + api::kReqSequence, sequence);
    return buffer;
  }

  uint32_t Run(const CallerSession& caller, uint32_t level, uint32_t code) {
    auto buffer = Request(code, 1);
    auto reply = client_->Command(caller, level, buffer.data());
    EXPECT_EQ(reply.rpc, RPC_SUCCESS);
    return reply.status;
  }

  std::filesystem::path PasswordPath() const { return PasswordFilePath(service_dir_); }

  vmr::testing::TempRoot root_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> service_;
  std::string service_dir_;
  std::unique_ptr<DaemonProcess> cmdserver_;
  std::unique_ptr<DaemonProcess> evtsender_;
  std::unique_ptr<TconfClient> client_;
  RecordingSink sink_;
  std::unique_ptr<TevService> tev_;
  std::optional<RpcServerLoop> loop_;
  std::thread receiver_;
};

TEST_F(RpcDaemons, CommandServerRegistersAndUnregisters) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  EXPECT_EQ(client_->Null().rpc, RPC_SUCCESS);
  client_.reset();
  EXPECT_EQ(cmdserver_->Stop(), 0);
  EXPECT_FALSE(Registered(kTconfProgram));
}

// A second command server on this host (under another machine root, or started again
// on the same one by mistake) finds the first one answering: it stands by, and leaves
// the first one's registration alone while it starts, serves and ends, however it
// ends. rpcbind names the first one's port at every look, and consoles that look it
// up there log on.
TEST_F(RpcDaemons, ASecondCommandServerLeavesTheRegistrationOfTheOneThatAnswers) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  const uint16_t first = MappedPort(kTconfProgram, kTconfVersion);
  const std::filesystem::path first_root = root_.path();
  vmr::testing::TempRoot other_root;  // VMR_ROOT names it from here on
  vmr::testing::ArraySvcProcess other_service;
  ASSERT_TRUE(other_service.running());
  struct Case {
    const char* what;
    std::filesystem::path root;
    int end;  // 0: it ends by itself
  };
  const Case cases[] = {{"another root, stopped", other_root.path(), SIGTERM},
                        {"another root, killed", other_root.path(), SIGKILL},
                        {"the same root, started again", first_root, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegistrationWatch watch(first);
    const auto said = other_root.path() / "cmdserver.err";
    auto second = CommandServerIn(c.root, said);
    if (c.end == 0) {
      // The service runs already under that root: the second one ends at once.
      EXPECT_EQ(second->Wait(), 1);
    } else {
      ASSERT_TRUE(second->WaitUntil([] { return ServiceState() == platform::ServiceState::kRunning; }));
      // A few of its checks of the registration pass while it stands by.
      std::this_thread::sleep_for(std::chrono::seconds(5));
      second->Signal(c.end);
      second->Wait();
    }
    EXPECT_GT(watch.looks(), 0);
    EXPECT_EQ(watch.Others(), std::set<uint16_t>{}) << "rpcbind named these ports instead of " << first;
    EXPECT_NE(Said(said).find(StandingBy(first)), std::string::npos) << Said(said);
    client_ = TconfClient::Open("127.0.0.1", kTimeout);
    ASSERT_TRUE(client_);
    LogonOk("CEHED", "");
  }
  EXPECT_TRUE(cmdserver_->running());
}

// The command server that holds the registration ends, stopped or killed (its entry
// then stays behind, naming a port where nothing answers), or stalls: the one standing
// by takes it within seconds and consoles log on there. One that stalled and goes on
// stands by in its turn, and takes it back when the other ends; a registration goes
// with the command server that holds it.
TEST_F(RpcDaemons, ACommandServerStandingByTakesTheRegistrationWhenTheHolderEndsOrStalls) {
  const std::filesystem::path first_root = root_.path();
  vmr::testing::TempRoot other_root;  // VMR_ROOT names it from here on
  vmr::testing::ArraySvcProcess other_service;
  ASSERT_TRUE(other_service.running());
  for (const int sig : {SIGTERM, SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(strsignal(sig));
    const auto holder_said = first_root / "cmdserver.err";
    auto holder = CommandServerIn(first_root, holder_said);
    ASSERT_TRUE(holder->WaitUntil(CommandServerFound));
    const uint16_t held = MappedPort(kTconfProgram, kTconfVersion);
    const auto said = other_root.path() / "cmdserver.err";
    auto standing_by = CommandServerIn(other_root.path(), said);
    ASSERT_TRUE(standing_by->WaitUntil([] { return ServiceState() == platform::ServiceState::kRunning; }));
    ASSERT_EQ(MappedPort(kTconfProgram, kTconfVersion), held);

    holder->Signal(sig);
    if (sig != SIGSTOP) holder->Wait();
    EXPECT_TRUE(standing_by->WaitUntil([&] {
      const uint16_t now = MappedPort(kTconfProgram, kTconfVersion);
      return now != held && CommandServerFound();
    })) << "the command server standing by did not take the registration";
    const uint16_t took = MappedPort(kTconfProgram, kTconfVersion);
    EXPECT_NE(Said(said).find(StandingBy(held)), std::string::npos) << Said(said);
    EXPECT_NE(Said(said).find("cmdserver: took TCONF's registration with rpcbind (port " +
                              std::to_string(took) + ")"),
              std::string::npos)
        << Said(said);
    client_ = TconfClient::Open("127.0.0.1", kTimeout);
    ASSERT_TRUE(client_);
    LogonOk("CEHED", "");
    client_.reset();

    if (sig == SIGSTOP) {
      holder->Signal(SIGCONT);
      // Several checks of both: the registration stays where it is.
      for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(MappedPort(kTconfProgram, kTconfVersion), took) << "moved after " << i * 200 << " ms";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      EXPECT_NE(Said(holder_said).find(StandingBy(took)), std::string::npos) << Said(holder_said);
      EXPECT_EQ(standing_by->Stop(), 0);
      EXPECT_TRUE(holder->WaitUntil([&] {
        return MappedPort(kTconfProgram, kTconfVersion) == held && CommandServerFound();
      })) << "the first command server did not take its registration back";
      EXPECT_EQ(holder->Stop(), 0);
    } else {
      EXPECT_EQ(standing_by->Stop(), 0);
    }
    EXPECT_FALSE(Registered(kTconfProgram));
  }
}

// rpcbind loses every registration again and again (started cold) while one command
// server holds TCONF and another root's stands by: the holder registers again each
// time, and the one standing by leaves the vanished registration to it while it still
// answers, so that consoles never reach the other root's server.
TEST_F(RpcDaemons, ACommandServerStandingByLeavesAVanishedRegistrationToAHolderThatAnswers) {
  if (!vmr::testing::InOwnTestMachine()) GTEST_SKIP() << "needs a machine of its own (vmr-test-ns)";
  const std::filesystem::path first_root = root_.path();
  vmr::testing::TempRoot other_root;  // VMR_ROOT names it from here on
  vmr::testing::ArraySvcProcess other_service;
  ASSERT_TRUE(other_service.running());
  auto holder = CommandServerIn(first_root, first_root / "cmdserver.err");
  ASSERT_TRUE(holder->WaitUntil(CommandServerFound));
  const uint16_t held = MappedPort(kTconfProgram, kTconfVersion);
  const auto said = other_root.path() / "cmdserver.err";
  auto standing_by = CommandServerIn(other_root.path(), said);
  ASSERT_TRUE(standing_by->WaitUntil([&] { return Said(said).find(StandingBy(held)) != std::string::npos; }));
  // On its own port it serves only its own root's programs, which find it there
  // (cmdserver.port), never through rpcbind: a logon there reaches the procedure, as
  // at the holder's (each decodes the same call and finds it unusable).
  const std::string text = Said(said);
  const size_t at = text.find("this one (port ");
  ASSERT_NE(at, std::string::npos) << text;
  const auto own_port = static_cast<uint16_t>(std::stoi(text.substr(at + 15)));
  const auto call_logon = [](uint16_t port) {
    CLIENT* client = OpenLoopbackClient(port, kTconfProgram, kTconfVersion, std::chrono::seconds(5));
    if (!client) return RPC_CANTSEND;
    timeval wait{5, 0};
    const clnt_stat status = clnt_call(client, kProcLogon, AsXdrProc(xdr_void), nullptr,
                                       AsXdrProc(xdr_void), nullptr, wait);
    clnt_destroy(client);
    return status;
  };
  EXPECT_EQ(call_logon(own_port), RPC_CANTDECODEARGS);
  EXPECT_EQ(call_logon(held), RPC_CANTDECODEARGS);
  for (int round = 1; round <= 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RegistrationWatch watch(held);
    // Each round restarts rpcbind at another moment of the two copies' checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(333 * round));
    ASSERT_TRUE(vmr::testing::RestartRpcbindCold());
    EXPECT_TRUE(holder->WaitUntil([&] { return MappedPort(kTconfProgram, kTconfVersion) == held; }))
        << "the holder did not register again";
    // A few checks of the one standing by pass.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::set<uint16_t> others = watch.Others();
    EXPECT_TRUE(others.empty() || others == std::set<uint16_t>{0})
        << "rpcbind named the copy standing by: " << Said(said);
  }
  EXPECT_EQ(Said(said).find("took TCONF's registration"), std::string::npos) << Said(said);
  EXPECT_TRUE(standing_by->running());
  EXPECT_EQ(standing_by->Stop(), 0);
  EXPECT_EQ(holder->Stop(), 0);
}

// The set-up's password step: the password from standard input into this machine's
// password file; one that could never be given at logon is refused and not stored.
TEST_F(RpcDaemons, PasswordStepRefusesAPasswordThatCannotLogOn) {
  const char* bin = std::getenv("VMR_BIN_DIR");
  const std::string program = std::string(bin ? bin : ".") + "/vmrpassword";
  const auto run = [&](const std::string& input) {
    FILE* in = ::popen(("'" + program + "' 2>/dev/null >/dev/null").c_str(), "w");
    if (in == nullptr) return -1;
    std::fputs(input.c_str(), in);
    const int status = ::pclose(in);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string refused[] = {"two words\n", "tab\there\n", " lead\n", "trail \n", "\n",
                                 std::string(32, 'p') + "\n"};
  for (const std::string& input : refused) {
    EXPECT_EQ(run(input), 1) << input;
    EXPECT_FALSE(std::filesystem::exists(PasswordPath())) << input;
  }
  ASSERT_EQ(run("Secret7\n"), 0);
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(PasswordPath(), &plain));
  EXPECT_EQ(plain, "Secret7");
}

// The password step says why it refuses what it refuses, counting what its limit
// counts (bytes); a line that ends in CR LF ends before the CR; a NUL, a control
// character or bytes that are no UTF-8 text (no console could type them) and an
// unknown argument are refused, and nothing is stored.
TEST_F(RpcDaemons, PasswordStepSaysWhyAndTakesOnlyTextAConsoleCanType) {
  const std::string program = vmr::testing::SuiteProgram("vmrpassword").string();
  const std::filesystem::path said = std::filesystem::path(::testing::TempDir()) / "vmrpassword.said";
  struct Outcome {
    int exit = -1;
    std::string said;
  };
  const auto run = [&](const std::string& input, const std::string& argument) {
    Outcome o;
    FILE* in = ::popen(("'" + program + "' " + argument + " >'" + said.string() + "' 2>&1").c_str(), "w");
    if (in == nullptr) return o;
    std::fwrite(input.data(), 1, input.size(), in);
    const int status = ::pclose(in);
    o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream out(said);
    o.said.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    return o;
  };
  std::string two_byte_16, two_byte_15;
  for (int i = 0; i < 16; ++i) two_byte_16 += "\xc3\xa9";
  two_byte_15 = two_byte_16.substr(2);
  const struct {
    const char* what;
    std::string input, argument;
    const char* said;          // a part of what it says
    const char* stored_after;  // nullptr: no file
  } cases[] = {
      {"a NUL", std::string("Secr\0et7\n", 9), "", "control characters", nullptr},
      {"an escape", "Sec\x1bret7\n", "", "control characters", nullptr},
      {"bytes that are no UTF-8", "Secret\xff\xfe\n", "", "not UTF-8", nullptr},
      {"16 two-byte letters", two_byte_16 + "\n", "", "at most 31 bytes", nullptr},
      {"a blank", "two words\n", "", "blanks (spaces or tabs)", nullptr},
      {"an unknown argument", "Secret7\n", "--force", "unknown argument '--force'", nullptr},
      {"a line ending in CR LF", "Secret7\r\n", "", "wrote", "Secret7"},
      {"15 two-byte letters", two_byte_15 + "\n", "", "wrote", two_byte_15.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(PasswordPath());
    const Outcome o = run(c.input, c.argument);
    EXPECT_EQ(o.exit, c.stored_after ? 0 : 1);
    EXPECT_NE(o.said.find(c.said), std::string::npos) << o.said;
    if (!c.stored_after) {
      EXPECT_FALSE(std::filesystem::exists(PasswordPath()));
      continue;
    }
    std::string plain;
    ASSERT_TRUE(ReadPlainPassword(PasswordPath(), &plain));
    EXPECT_EQ(plain, c.stored_after);
  }

  // A member of the root's group lays a link in place of the service folder: nothing is
  // written through it, not even the writers' lock.
  std::filesystem::remove(PasswordPath());
  std::string folder = service_dir_;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::filesystem::path real = folder + ".real", elsewhere = folder + ".elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::rename(folder, real);
  std::filesystem::create_directory_symlink(elsewhere, folder);
  const Outcome linked = run("Secret7\n", "");
  std::filesystem::remove(folder);
  std::filesystem::rename(real, folder);
  EXPECT_EQ(linked.exit, 1) << linked.said;
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// Every password that README.md pipes into vmrpassword (`echo <password> | ... vmrpassword`)
// is taken as written. Read from the README itself, so the two cannot drift apart.
TEST_F(RpcDaemons, TheReadmesPasswordExamplesAreTaken) {
  const char* source = std::getenv("VMR_TEST_SOURCE_DIR");
  std::ifstream readme(std::filesystem::path(source ? source : ".") / "README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  std::vector<std::string> passwords;
  for (std::string line; std::getline(readme, line);) {
    const size_t echo = line.find("echo ");
    const size_t pipe = line.find('|', echo);
    if (echo == std::string::npos || pipe == std::string::npos ||
        line.find("vmrpassword", pipe) == std::string::npos) {
      continue;
    }
    std::string word = line.substr(echo + 5, pipe - echo - 5);
    word.erase(word.find_last_not_of(' ') + 1);
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') word = word.substr(1, word.size() - 2);
    passwords.push_back(word);
  }
  ASSERT_FALSE(passwords.empty()) << "no password example in README.md";
  const std::string program = vmr::testing::SuiteProgram("vmrpassword").string();
  for (const std::string& password : passwords) {
    FILE* in = ::popen(("'" + program + "' >/dev/null").c_str(), "w");
    ASSERT_NE(in, nullptr);
    std::fprintf(in, "%s\n", password.c_str());
    const int status = ::pclose(in);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused: " << password;
    std::string plain;
    EXPECT_TRUE(ReadPlainPassword(PasswordPath(), &plain));
    EXPECT_EQ(plain, password);
  }
}

TEST_F(RpcDaemons, LogonsPrivilegesAndPasswords) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  uint32_t status = 0;
  Logon("SUPERUSER", "Secret7", &status);
  EXPECT_EQ(status, kStatusPasswordFile);

  ASSERT_TRUE(WritePasswordFile(PasswordPath(), "Secret7"));
  Logon("SUPERUSER", "secret7", &status);
  EXPECT_EQ(status, kStatusWrongPassword);

  CallerSession admin = LogonOk("SUPERUSER", "Secret7", "10.9.9.1");
  CallerSession guest = LogonOk("cehed", "", "10.9.9.2");

  // Reads pass for both; a change of the configuration only for the superuser.
  EXPECT_EQ(Run(guest, kLevelRead, api::kCmdGetTimeStamp), 0u);
  EXPECT_EQ(Run(guest, kLevelRead, api::kCmdRescanSCSI), kStatusPrivilegeTooLow);
  EXPECT_EQ(Run(admin, kLevelWrite, api::kCmdRescanSCSI), 0u);
  ASSERT_TRUE(client_->SetReadOnlyPrivilege(admin).ok());
  EXPECT_EQ(Run(admin, kLevelWrite, api::kCmdRescanSCSI), kStatusPrivilegeTooLow);
  const uint16_t seed = 40;
  const std::string scrambled = ScrambledWith("Secret7", seed);
  ASSERT_TRUE(client_->SetReadWritePrivilege(admin, &scrambled, seed).ok());

  // Cehed access disabled and enabled again.
  uint16_t flag = 0;
  ASSERT_TRUE(client_->GuestManagement(admin, kGuestDisable, &flag).ok());
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Run(guest, kLevelRead, api::kCmdGetTimeStamp), kStatusCehedDisabled);
  ASSERT_TRUE(client_->GuestManagement(guest, kGuestQuery, &flag).ok());
  EXPECT_EQ(flag, 0);
  // A cehed logon is refused now, also from the superuser's own address.
  for (const char* address : {"10.9.9.4", "10.9.9.1"}) {
    Logon("CEHED", "", &status, address);
    EXPECT_EQ(status, kStatusCehedDisabled) << address;
  }
  EXPECT_EQ(Run(admin, kLevelWrite, api::kCmdRescanSCSI), 0u);
  ASSERT_TRUE(client_->GuestManagement(admin, kGuestEnable, &flag).ok());
  EXPECT_EQ(Run(guest, kLevelRead, api::kCmdGetTimeStamp), 0u);

  // A new password replaces the old one in the file.
  const std::string renewed = ScrambledWith("Renewed8", seed);
  ASSERT_TRUE(client_->ChangePassword(admin, &scrambled, &renewed, seed).ok());
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(PasswordPath(), &plain));
  EXPECT_EQ(plain, "Renewed8");
  Logon("SUPERUSER", "Secret7", &status, "10.9.9.3");
  EXPECT_EQ(status, kStatusWrongPassword);
  LogonOk("SUPERUSER", "Renewed8", "10.9.9.3");
}

// A logon without the password that claims the address of the superuser's console
// gets a session of its own, with cehed privilege; the superuser's key still works.
TEST_F(RpcDaemons, ALogonWithoutThePasswordNeverTakesAnotherConsolesSession) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_TRUE(WritePasswordFile(PasswordPath(), "Secret7"));
  CallerSession admin = LogonOk("SUPERUSER", "Secret7", "10.1.1.1");
  uint32_t status = 0;
  CallerSession guest = Logon("CEHED", "", &status, "10.1.1.1", /*identity=*/7);
  ASSERT_EQ(status, 0u);
  EXPECT_NE(guest.key, admin.key);
  EXPECT_EQ(Run(admin, kLevelWrite, api::kCmdRescanSCSI), 0u);
  EXPECT_EQ(Run(guest, kLevelWrite, api::kCmdRescanSCSI), kStatusPrivilegeTooLow);
  EXPECT_EQ(Run(guest, kLevelRead, api::kCmdGetTimeStamp), 0u);
}

// Logons without a password from a thousand addresses fill the table only up to the
// slots kept for the password: the superuser still logs on. Once sessions have gone
// unused for their time-out, logons without a password find slots again: each takes
// the slot of the session unused the longest, while the others run on.
TEST_F(RpcDaemons, LogonsWithoutAPasswordCannotLockOutThePasswordAndIdleOnesEnd) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_TRUE(WritePasswordFile(PasswordPath(), "Secret7"));
  std::vector<CallerSession> flood;
  for (int i = 0; i < 1100; ++i) {
    uint32_t status = 0;
    const std::string address = "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    CallerSession guest = Logon("CEHED", "", &status, address, 1000 + i);
    if (status == 0) {
      flood.push_back(guest);
    } else {
      ASSERT_EQ(status, kStatusNoFreeSession) << i;
    }
  }
  EXPECT_EQ(flood.size(), 1023 - kSlotsKeptForPasswordLogons);
  CallerSession admin = LogonOk("SUPERUSER", "Secret7", "10.9.9.9");
  EXPECT_EQ(Run(admin, kLevelWrite, api::kCmdRescanSCSI), 0u);

  // The flood's sessions are left to run out after two seconds.
  for (const CallerSession& guest : flood) {
    ASSERT_TRUE(client_->ChangeLogonTimeout(guest, 2).ok());
  }
  uint32_t status = kStatusNoFreeSession;
  for (int i = 0; i < 200 && status == kStatusNoFreeSession; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Logon("CEHED", "", &status, "10.3.0.1", 5000);
  }
  EXPECT_EQ(status, 0u) << "no slot came free";
  EXPECT_EQ(Run(flood.front(), kLevelRead, api::kCmdGetTimeStamp), kStatusSessionUnknown);
  EXPECT_EQ(Run(flood[1], kLevelRead, api::kCmdGetTimeStamp), 0u);
  EXPECT_EQ(Run(admin, kLevelWrite, api::kCmdRescanSCSI), 0u);
}

// A pipe or a device under the password file's name is refused without blocking:
// the logon answers at once as for a missing file, grants nothing, and the service
// (its null procedure too) keeps answering.
TEST_F(RpcDaemons, APipeOrDeviceForThePasswordFileNeverStopsTheService) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  for (const auto damage : {vmr::testing::Damage::kFifo, vmr::testing::Damage::kDevZero}) {
    vmr::testing::MakeDamaged(PasswordPath(), damage, "");
    uint32_t status = 0;
    const auto start = std::chrono::steady_clock::now();
    Logon("SUPERUSER", "", &status);
    EXPECT_EQ(status, kStatusPasswordFile);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(client_->Null().rpc, RPC_SUCCESS);
  }
}

// A malformed request from a logged-on console is refused at once; the command
// server's worker is not held, and the next request is served.
TEST_F(RpcDaemons, AMalformedRequestIsRefusedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  CallerSession guest = LogonOk("cehed", "");
  auto buffer = Request(api::kCmdGetTimeStamp, 5);
  platform::StoreU32(buffer.data() + api::kReqLength, 0);
  const auto start = std::chrono::steady_clock::now();
  auto reply = client_->Command(guest, kLevelRead, buffer.data());
  EXPECT_EQ(reply.rpc, RPC_SUCCESS);
  EXPECT_EQ(reply.status, api::kStatusMalformedRequest);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Run(guest, kLevelRead, api::kCmdGetTimeStamp), 0u);
}

TEST_F(RpcDaemons, RequestsOfEveryKindReachTheService) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_TRUE(WritePasswordFile(PasswordPath(), "pw"));
  CallerSession admin = LogonOk("SUPERUSER", "pw");
  // Every wire command but the one that would unregister the command server.
  const uint32_t codes[] = {1,  2,  6,  7,  8,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                            22, 23, 24, 25, 26, 27, 28, 29, 32, 34, 35, 36, 37, 38, 39, 40, 41,
                            42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 63, 64,
                            65, 66, 3,  99};
  uint32_t sequence = 100;
  for (uint32_t code : codes) {
    auto buffer = Request(code, sequence);
    auto reply = client_->Command(admin, kLevelWrite, buffer.data());
    ASSERT_EQ(reply.rpc, RPC_SUCCESS) << code;
    // The service answered: its reply carries the request's sequence number and the
    // status that the call answers.
    EXPECT_EQ(platform::LoadU32(buffer.data() + api::kReqSequence), sequence) << code;
    EXPECT_EQ(platform::LoadU32(buffer.data() + api::kReqCommand), code) << code;
    EXPECT_EQ(platform::LoadU32(buffer.data() + api::kReqStatus), reply.status) << code;
    EXPECT_NE(reply.status, api::kStatusNotConnected) << code;
    EXPECT_NE(reply.status, api::kStatusSequenceMismatch) << code;
    ++sequence;
  }
  // A read answers what a local client of the service sees.
  auto buffer = Request(api::kCmdGetTimeStamp, 1);
  ASSERT_TRUE(client_->Command(admin, kLevelRead, buffer.data()).ok());
  uint32_t stamp = 0;
  ASSERT_EQ(api::vxmGetTimeStamp(0, &stamp), 0u);
  EXPECT_EQ(platform::LoadU32(buffer.data() + api::kReqPayload), stamp);
}

TEST_F(RpcDaemons, NotificationListLivesInItsFile) {
  // A list file of 164 entries is there before the server starts.
  NotifyListFile list(service_dir_);
  for (size_t i = 0; i < kConsoleEntries; ++i) {
    ASSERT_EQ(list.Append(Console("10.1.0." + std::to_string(i)), Name("server-one")), 0u);
  }
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_TRUE(WritePasswordFile(PasswordPath(), "pw"));
  CallerSession admin = LogonOk("SUPERUSER", "pw");
  auto extra = Console("10.2.0.1").Bytes();
  EXPECT_EQ(client_->NotifyAddEntry(admin, &extra).status, kStatusListFull);

  int32_t index = 0;
  int count = 0;
  while (index >= 0 && count <= 200) {
    int32_t next = -2;
    ConsoleAddressBytes entry{};
    ASSERT_TRUE(client_->GetNextNotifyEntry(admin, &index, &next, &entry).ok());
    if (next >= 0) {
      EXPECT_EQ(ConsoleAddr::FromBytes(entry.data()).address, "10.1.0." + std::to_string(count));
      ++count;
    }
    index = next;
  }
  EXPECT_EQ(count, 164);

  auto first = Console("10.1.0.0").Bytes();
  ASSERT_TRUE(client_->NotifyRemoveEntry(admin, &first).ok());
  ASSERT_TRUE(client_->NotifyAddEntry(admin, &extra).ok());
  std::vector<NotifyEntryBytes> records;
  ASSERT_EQ(list.Load(&records), 0u);
  ASSERT_EQ(records.size(), 164u);
  EXPECT_EQ(ConsoleAddr::FromBytes(records.back().data()).address, "10.2.0.1");

  // A cehed may read the list but not change it.
  CallerSession guest = LogonOk("CEHED", "", "10.3.3.3");
  int32_t next = 0;
  ConsoleAddressBytes entry{};
  EXPECT_TRUE(client_->GetNextNotifyEntry(guest, &index, &next, &entry).ok());
  EXPECT_EQ(client_->NotifyRemoveEntry(guest, &extra).status, kStatusPrivilegeTooLow);
}

TEST_F(RpcDaemons, PauseAndContinueKeepSessions) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  CallerSession guest = LogonOk("CEHED", "");
  cmdserver_->Signal(SIGUSR1);
  EXPECT_TRUE(cmdserver_->WaitUntil([] { return ServiceState() == platform::ServiceState::kPaused; }));
  cmdserver_->Signal(SIGUSR2);
  EXPECT_TRUE(cmdserver_->WaitUntil([] { return ServiceState() == platform::ServiceState::kRunning; }));
  EXPECT_EQ(Run(guest, kLevelRead, api::kCmdGetTimeStamp), 0u);
  client_.reset();
  EXPECT_EQ(cmdserver_->Stop(), 0);
}

// Both daemons run as services of the machine: the service manager finds and stops them.
TEST_F(RpcDaemons, DaemonsAreServicesThatTheServiceManagerStops) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_NO_FATAL_FAILURE(StartEventSender());
  for (const char* name : {kCommandServiceName, kEventServiceName}) {
    EXPECT_TRUE(cmdserver_->WaitUntil([name] {
      platform::ServiceRecord record;
      return platform::ServiceRecords::Query(name, &record) == platform::kSvcOk &&
             record.status.state == platform::ServiceState::kRunning;
    })) << name;
  }
  platform::ServiceRecord record;
  ASSERT_EQ(platform::ServiceRecords::Query(kCommandServiceName, &record), platform::kSvcOk);
  EXPECT_EQ(record.pid, cmdserver_->pid());
  ASSERT_EQ(platform::ServiceRecords::Query(kEventServiceName, &record), platform::kSvcOk);
  EXPECT_EQ(record.pid, evtsender_->pid());

  client_.reset();
  EXPECT_EQ(platform::ServiceRecords::Stop(kEventServiceName, 20000), platform::kSvcOk);
  EXPECT_EQ(evtsender_->Wait(), 0);
  EXPECT_EQ(platform::ServiceRecords::Stop(kCommandServiceName, 20000), platform::kSvcOk);
  EXPECT_EQ(cmdserver_->Wait(), 0);
  ASSERT_EQ(platform::ServiceRecords::Query(kCommandServiceName, &record), platform::kSvcOk);
  EXPECT_EQ(record.status.state, platform::ServiceState::kStopped);
  EXPECT_EQ(record.pid, 0);
  EXPECT_FALSE(Registered(kTconfProgram));
}

TEST_F(RpcDaemons, EventsReachAnAnnouncedConsoleAndAnUnreachableOneIsTriedAgain) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  ASSERT_NO_FATAL_FAILURE(StartEventSender());
  uint32_t status = 0;
  ConsoleTable* table = nullptr;
  auto opened = ConsoleTable::Open(&status);
  ASSERT_TRUE(opened);
  table = opened.get();

  ASSERT_NO_FATAL_FAILURE(AnnounceAndAwaitAnEvent());

  // A drive failure arrives with the number the service gave it and the logon name.
  const size_t before = sink_.Records().size();
  std::string answer;
  for (int index = 0; index < 64; ++index) {
    answer = service_->Control("fail-drive " + std::to_string(index));
    if (answer.rfind("ok", 0) == 0) break;
  }
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
  ASSERT_TRUE(evtsender_->WaitUntil([&] { return sink_.Records().size() > before; }));
  auto record = sink_.Records()[before];
  EXPECT_EQ(platform::LoadText(record.data() + kTevName, kTevNameSize), "server-one");
  EXPECT_EQ(record[api::kEvSeverity] == api::kSevCritical ||
                record[api::kEvSeverity] == api::kSevWarning ||
                record[api::kEvSeverity] == api::kSevInformational,
            true);

  // The console's relay goes away: the next event cannot be handed to it. It stays
  // listed, the last-event word does not pass the event, and once its relay is back
  // it gets the event without announcing itself again.
  StopReceiver();  // its registration goes with it
  const size_t received = sink_.Records().size();
  const std::string raised = service_->Control("raise-event 12 1 3");
  ASSERT_EQ(raised.rfind("ok ", 0), 0u) << raised;
  const uint32_t number = static_cast<uint32_t>(std::stoul(raised.substr(3)));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_NE(table->ActiveEntry(0)[kEntryName], 0) << "the console was dropped at once";
  EXPECT_LT(table->LastEvent(), number) << "an event the console never took counts as sent";
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  // Events raised before this one may still have been on their way: they come first.
  auto numbers_since = [&] {
    std::vector<uint32_t> numbers;
    const auto records = sink_.Records();
    for (size_t i = received; i < records.size(); ++i)
      numbers.push_back(platform::LoadU32(records[i].data() + api::kEvNumber));
    return numbers;
  };
  ASSERT_TRUE(evtsender_->WaitUntil([&] {
    const auto numbers = numbers_since();
    return !numbers.empty() && numbers.back() == number;
  })) << "the console was not tried again";
  const auto numbers = numbers_since();
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_TRUE(evtsender_->WaitUntil([&] { return table->LastEvent() == number; }));
}

// A peer announces a console whose address holds control characters (a forged line,
// terminal escapes): evtsender cannot reach it, and what it writes of that address to
// its standard error is printable text only.
TEST_F(RpcDaemons, AnAddressFromAPeerReachesTheSendersLogAsPrintableText) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  const std::filesystem::path log_path = std::filesystem::path(root_.path()) / "evtsender.err";
  {
    // The sender's standard error goes to a file of the test's.
    const int file = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    StartEventSender();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
  }
  // Only a session with the password may list an address it does not call from.
  ASSERT_TRUE(WritePasswordFile(PasswordPath(), "Secret7"));
  CallerSession admin = LogonOk("SUPERUSER", "Secret7");
  auto station = Console("bad\x1b[2J\nevtsender: forged line").Bytes();
  uint32_t last = 0;
  ASSERT_TRUE(client_->NotifyActive(admin, &station, &last).ok());
  auto said = [&] {
    std::ifstream in(log_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(evtsender_->WaitUntil([&] {
    service_->Control("raise-event 12 1 3");
    return said().find("forged line") != std::string::npos;
  })) << said();
  const std::string text = said();
  for (char c : text) {
    EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f))
        << "a raw byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in: " << text;
  }
  EXPECT_EQ(text.find("\nevtsender: forged line"), std::string::npos) << text;
  EXPECT_NE(text.find("bad\\x1B[2J\\x0Aevtsender: forged line"), std::string::npos) << text;
}

// The event sender is killed, events are raised, the service's event log begins anew
// and then holds more events than were sent from the old one: started again, the
// sender sees a new log by its identity, not by its numbers, and sends the console the
// new log's newest event (whose identity makes the console read that log), not the
// events of the new log that happen to be numbered after the old one's last.
TEST_F(RpcDaemons, ARestartedEventSenderTellsANewLogByItsIdentity) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  ASSERT_NO_FATAL_FAILURE(StartEventSender());
  uint32_t status = 0;
  auto table = ConsoleTable::Open(&status);
  ASSERT_TRUE(table);
  ASSERT_NO_FATAL_FAILURE(AnnounceAndAwaitAnEvent());
  ASSERT_TRUE(evtsender_->WaitUntil([&] { return table->LastEvent() != 0; }));
  const uint32_t sent = table->LastEvent();

  evtsender_->Signal(SIGKILL);
  evtsender_->Wait();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(service_->Control("raise-event 12 1 1").rfind("ok", 0), 0u);
  const std::string restarted = service_->Control("restart-log");
  ASSERT_EQ(restarted.rfind("ok ", 0), 0u) << restarted;
  const uint32_t identity = static_cast<uint32_t>(std::stoul(restarted.substr(3)));
  std::string answer;
  uint32_t newest = 0;
  while (newest <= sent + 5) {
    answer = service_->Control("raise-event 12 1 3");
    ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    newest = static_cast<uint32_t>(std::stoul(answer.substr(3)));
  }

  const size_t before = sink_.Records().size();
  ASSERT_NO_FATAL_FAILURE(StartEventSender());
  ASSERT_TRUE(evtsender_->WaitUntil([&] { return sink_.Records().size() > before; }));
  const auto first = sink_.Records()[before];
  EXPECT_EQ(platform::LoadU32(first.data() + api::kEvNumber), newest)
      << "the sender took the new log's numbers for the old one's";
  EXPECT_EQ(platform::LoadU32(first.data() + api::kEvLogIdentity), identity);
}

// A command server that is stopped or killed and started again keeps the consoles it
// listed: the next event reaches an announced console at once, not after the
// console's next announcement minutes later.
TEST_F(RpcDaemons, ARestartedCommandServerKeepsTheActiveConsoles) {
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  ASSERT_NO_FATAL_FAILURE(StartEventSender());
  ASSERT_NO_FATAL_FAILURE(AnnounceAndAwaitAnEvent());

  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "stopped" : "killed");
    client_.reset();
    cmdserver_->Signal(sig);
    cmdserver_->Wait();
    // Killed, it leaves its entry behind: the new one takes it over.
    ASSERT_NO_FATAL_FAILURE(StartCommandServer());
    const size_t before = sink_.Records().size();
    const std::string answer = service_->Control("raise-event 12 1 3");
    ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    ASSERT_TRUE(evtsender_->WaitUntil([&] { return sink_.Records().size() > before; }))
        << "the restarted command server forgot the console";
    const auto record = sink_.Records().back();
    EXPECT_EQ(platform::LoadU32(record.data() + api::kEvNumber),
              static_cast<uint32_t>(std::stoul(answer.substr(3))));
  }
}

// `cmdserver & evtsender &` in either order: the event sender that gets ahead waits
// for the command server's table, and both serve.
TEST_F(RpcDaemons, TheDaemonsServeWhicheverStartsFirst) {
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  for (bool sender_first : {true, false}) {
    SCOPED_TRACE(sender_first ? "evtsender first" : "cmdserver first");
    platform::SharedBlock::Remove(kConsoleBlockName);  // as on a fresh machine
    if (sender_first) {
      ASSERT_NO_FATAL_FAILURE(StartEventSender());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_NO_FATAL_FAILURE(StartCommandServer());
    if (!sender_first) {
      ASSERT_NO_FATAL_FAILURE(StartEventSender());
    }
    ASSERT_NO_FATAL_FAILURE(AnnounceAndAwaitAnEvent());
    client_.reset();
    EXPECT_EQ(evtsender_->Stop(), 0);
    EXPECT_EQ(cmdserver_->Stop(), 0);
  }
}

// An event sender waiting for the table ends at once on a stop, as at any other time.
TEST_F(RpcDaemons, AnEventSenderWaitingForTheTableEndsAtOnceWhenStopped) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    DaemonProcess sender("evtsender");
    ASSERT_GT(sender.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(sender.running()) << "it did not wait";
    sender.Signal(sig);
    // Well within the 20 s it would otherwise wait.
    for (int i = 0; i < 500 && sender.running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(sender.running()) << "still waiting after the stop";
    EXPECT_EQ(sender.Wait(), 0) << "a stop is no failure";
  }
}

TEST(RpcDaemonStart, CommandServerWithoutTheArrayServiceSaysWhatIsMissingAtOnceAndEndsWithStatusOne) {
  vmr::testing::TempRoot root;
  vmr::testing::FakeClock clock;
  // Each entry with the number of the client library's pauses that had passed.
  std::vector<std::pair<int, std::string>> said;
  vmr::testing::LogRecorder log([&](const vmr::testing::LogRecorder::Entry& e) {
    said.push_back({clock.SleepCount(), e.source + ": " + e.text});
  });
  CommandServerDaemon daemon;
  EXPECT_EQ(daemon.Start(/*portmapper=*/false), 1);  // the low 16 bits of 0xe0001
  EXPECT_EQ(clock.SleepCount(), 10);                   // the library's ten tries stay
  // Said before the first pause, and again when it gives up; both name the root.
  const std::string missing = "no array service answers on machine root " +
                              root.path().string() + " (from VMR_ROOT): its registry holds no "
                              "\"SharedMemName\"";
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].first, 0);
  EXPECT_NE(said[0].second.find("VMRRAIDManager RPC Command: waiting up to 20 s for the array "
                                "service: " + missing),
            std::string::npos)
      << said[0].second;
  EXPECT_EQ(said[1].first, 10);
  EXPECT_NE(said[1].second.find("gave up waiting for the array service after 20 s: " + missing),
            std::string::npos)
      << said[1].second;
}

// A successful start is logged as information, never as an error.
TEST(RpcDaemonStart, CommandServerLogsItsStartAsInformation) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  vmr::testing::LogRecorder log;
  CommandServerDaemon daemon;
  ASSERT_EQ(daemon.Start(/*portmapper=*/false), 0);
  daemon.Shutdown();
  const auto said = log.From(kCommandServiceName);
  ASSERT_FALSE(said.empty());
  EXPECT_NE(std::find(said.begin(), said.end(), "VMRRAIDManager RPC Command Message: InitConfigServer DONE."),
            said.end());
  for (const auto& e : log.entries) {
    EXPECT_NE(e.priority, LOG_ERR) << e.text;
  }
}

// A killed service leaves its registry value and its shared block behind: the
// command server still waits the whole bound for it (not ending at once), and says
// how long it waited and what it found.
TEST(RpcDaemonStart, CommandServerWaitsTheWholeBoundWhateverAKilledServiceLeft) {
  vmr::testing::TempRoot root;
  {
    vmr::testing::ArraySvcProcess service;
    ASSERT_TRUE(service.running());
    service.Kill(SIGKILL);
    service.Stop();
  }
  vmr::testing::FakeClock clock;
  std::vector<std::pair<int, std::string>> said;
  vmr::testing::LogRecorder log([&](const vmr::testing::LogRecorder::Entry& e) {
    said.push_back({clock.SleepCount(), e.text});
  });
  CommandServerDaemon daemon;
  EXPECT_EQ(daemon.Start(/*portmapper=*/false), 1);
  EXPECT_EQ(clock.SleepCount(), 10);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[1].second.find("gave up waiting for the array service after 20 s: no array service "
                                "answers on machine root " + root.path().string()),
            std::string::npos)
      << said[1].second;
  EXPECT_NE(said[1].second.find("is not served: the service is not running"), std::string::npos)
      << said[1].second;
}

TEST(RpcDaemonStart, EventSenderWaitsForTheConsoleTableSaysSoAndGivesUpWithStatusOne) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  vmr::testing::FakeClock clock;
  std::vector<std::pair<platform::Clock::TimePoint, std::string>> said;
  vmr::testing::LogRecorder log([&](const vmr::testing::LogRecorder::Entry& e) {
    said.push_back({clock.Now(), e.text});
  });
  EventSenderDaemon daemon;
  EXPECT_EQ(daemon.Start(), 1);
  const auto ended = clock.Now();
  daemon.Shutdown();
  // Said once, as the wait starts, naming what it waits for and where; then it waits
  // as long as it does for the array service.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_GE(ended - said[0].first, std::chrono::seconds(api::kServiceWaitSeconds));
  EXPECT_LT(ended - said[0].first, std::chrono::seconds(api::kServiceWaitSeconds + 1));
  EXPECT_NE(said[0].second.find("waiting up to 20 s for the command server's console table on "
                                "machine root " + root.path().string()),
            std::string::npos)
      << said[0].second;
}

}  // namespace
}  // namespace vmr::rpc
