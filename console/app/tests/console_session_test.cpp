// The console's start-up and shut-down without a screen: the order of the steps,
// each failure that ends it, the single instance, the launcher's add-server request,
// the event and error messages of the main window, and closing.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "console/app/console_session.h"
#include "console/app/proxy_request.h"
#include "console/app/tests/support/console_test_support.h"
#include "console/core/events/event_block.h"
#include "console/core/events/event_list.h"
#include "console/core/events/herald_link.h"
#include "console/core/model/notification_codes.h"
#include "console/core/files/string_table.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/core/tests/fake_api.h"
#include "console/monitor/server_list.h"
#include "testing/fake_clock.h"
#include "tools/proxy_block.h"
#include "console/core/tests/counting_alerts.h"

namespace vmr::console {
namespace {

using QuietAlerts = vmr::console::CountingAlerts;

// Stands in for the remote-start ports: it records each program the session starts, and returns
// bind, network and herald values that each test scripts.
class ScriptedRemote : public RemoteStartPorts {
 public:
  explicit ScriptedRemote(testing::FakeApi& fake) : fake_(fake) {}
  uint32_t BindApi() override {
    // The store's API table is pointed at the fake's entries only when a store already exists; the
    // scripted bind status is returned either way.
    if (theDataStore) theDataStore->SetApi(&fake_.Entries());
    return bind;
  }
  bool NetworkAvailable() override { return network; }
  void CloseWindow(const std::string&, const std::string&) override {}
  bool StartProgram(const std::string& program) override {
    started.push_back(program);
    return true;
  }
  // Returning no link when herald is false is what makes the "no binding" case below fail its
  // start.
  std::unique_ptr<RHeraldLink> MakeHeraldLink() override {
    return herald ? std::make_unique<RHeraldLink>("no-such-library") : nullptr;
  }
  // Zero is the status that lets start-up go past binding, as the "no network" and "no binding"
  // cases show by failing for their other reason.
  uint32_t bind = 0;
  bool network = true, herald = true;
  std::vector<std::string> started;

 private:
  testing::FakeApi& fake_;
};

// Records the session's calls on its window side as named steps, so tests can check their order,
// and records each message box text instead of showing it.
class ScriptedShell : public ConsoleShell {
 public:
  explicit ScriptedShell(ScriptedRemote& remote) : remote_(remote) {}
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void SetWaitCursor(bool) override {}
  void ShowSplash() override { steps.push_back("splash"); }
  bool CreateMainFrame() override {
    steps.push_back("frame");
    return frame_ok;
  }
  // A hidden main window is recorded as "tray", a visible one as "shown".
  void ShowMainFrame(bool hidden) override { steps.push_back(hidden ? "tray" : "shown"); }
  std::string ComputerName() override { return "hostone"; }
  RemoteStartPorts& Remote() override { return remote_; }
  PasswordPromptPort* LoginPrompt() override { return nullptr; }
  AlertPort* Alerts() override { return &alerts_; }
  NotificationPort* Mail() override { return nullptr; }
  void RestoreAndOpenConfiguration() override { ++configurations; }
  void Raise() override { ++raised; }
  void DestroyWindows() override { steps.push_back("windows closed"); }

  bool frame_ok = true;
  std::vector<std::string> steps, messages;
  int configurations = 0, raised = 0;

 private:
  ScriptedRemote& remote_;
  QuietAlerts alerts_;
};

class ConsoleSessionTest : public test_support::ConsoleFolderTest {
 protected:
  void SetUp() override { fake_.physical = {{1, 1}}; }
  std::unique_ptr<ConsoleSession> Session() {
    return std::make_unique<ConsoleSession>(ConsoleBuild::kFull, folder_.string());
  }
  // Shared blocks vanish once the session releases them, so a failed open shows that a block was
  // removed.
  bool BlockExists(const char* name) { return platform::SharedBlock::Open(name) != nullptr; }
  // Serves the session's main window until it has nothing more.
  void Pump(ConsoleSession& s) {
    // At most 50 rounds, so a session that keeps posting cannot hang the test; each round serves
    // one queued message, or else waits briefly and stops when nothing more arrives.
    for (int i = 0; i < 50; ++i) {
      if (!s.Endpoint()) return;
      if (!s.Endpoint()->DispatchOne()) {
        if (s.Endpoint()->Wait(20) != platform::WaitResult::kSignaled) return;
      }
    }
  }
  // The launcher's block: transport byte, two 64-byte words and the flag.
  void WriteProxy(uint8_t transport, const std::string& first, const std::string& second,
                  uint8_t flag, bool terminate = true) {
    // The block is created afresh and zeroed, so a name shorter than its field keeps a terminating
    // zero.
    auto block = platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyBlockSize);
    ASSERT_TRUE(block);
    std::memset(block->data(), 0, proxy::kProxyBlockSize);
    block->data()[proxy::kTransport] = transport;
    // Names longer than the field are cut to kFieldSize bytes and then carry no terminator.
    std::memcpy(block->data() + proxy::kServerName, first.data(),
                std::min(first.size(), proxy::kFieldSize));
    std::memcpy(block->data() + proxy::kFourthWord, second.data(),
                std::min(second.size(), proxy::kFieldSize));
    // With terminate false, the whole first field becomes 'x' with no zero inside it, which the
    // refused-name case relies on.
    if (!terminate) std::memset(block->data() + proxy::kServerName, 'x', proxy::kFieldSize);
    block->data()[proxy::kFlag] = flag;
  }

  vmr::testing::FakeClock clock_;
  testing::FakeApi fake_;
  // Declared after fake_ and before shell_, because each of these holds a reference to the member
  // declared before it.
  ScriptedRemote remote_{fake_};
  ScriptedShell shell_{remote_};
};

TEST_F(ConsoleSessionTest, StartsInOrderAndLeavesNothingBehind) {
  auto s = Session();
  ASSERT_TRUE(s->Start(shell_));
  // Splash, then frame creation, then showing: the full build with no hidden start shows its
  // window.
  EXPECT_EQ(shell_.steps, (std::vector<std::string>{"splash", "frame", "shown"}));
  // The full build starts both relay programs, in this order.
  EXPECT_EQ(remote_.started, (std::vector<std::string>{"EVTRELAY.EXE", "CMDRELAY.EXE"}));
  EXPECT_TRUE(shell_.messages.empty());
  // The local server, as the machine names itself.
  ASSERT_NE(theDataStore->Systems()->FindByName("hostone"), nullptr);
  EXPECT_EQ(s->ServerList()->Collection().Count(), 1);
  EXPECT_TRUE(BlockExists(kEventBlockName));
  EXPECT_TRUE(BlockExists(proxy::kProxyBlockName));
  // A later console finds the running one by this endpoint's handle.
  EXPECT_EQ(FindRunningConsole(), s->Endpoint()->handle());
  // Ready becomes true only after the messages posted during start-up have been served.
  Pump(*s);
  EXPECT_TRUE(s->Ready());
  s->Shutdown();
  EXPECT_EQ(theDataStore, nullptr);
  EXPECT_FALSE(BlockExists(kEventBlockName));
  EXPECT_FALSE(BlockExists(proxy::kProxyBlockName));
  EXPECT_EQ(FindRunningConsole(), platform::kNoWindow);
  // Shutdown writes the server list to the data folder, and it also removes the store, both shared
  // blocks and the running-console registration.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "VMR.DAT"));
}

// Of the five cases, only the library's refusal to initialise still lets the console start; every
// other failure shows the same message and stops right after the splash.
TEST_F(ConsoleSessionTest, EachStartFailureEndsTheConsoleButARefusedInitialisation) {
  struct Case {
    const char* what;
    uint32_t bind;
    bool network, herald;
    bool starts;
  } cases[] = {
      {"library missing", kStatusApiNotLoadable, true, true, false},
      {"wrong version", kStatusWrongApiVersion, true, true, false},
      {"no network", 0, false, true, false},
      {"no binding", 0, true, false, false},
      {"library refused to initialise", kStatusApiInitFailed, true, true, true},
  };
  for (const auto& c : cases) {
    // A fresh shell per case keeps steps and messages apart, while the shared remote_ has its
    // fields overwritten each time.
    ScriptedShell shell(remote_);
    remote_.bind = c.bind;
    remote_.network = c.network;
    remote_.herald = c.herald;
    auto s = Session();
    EXPECT_EQ(s->Start(shell), c.starts) << c.what;
    if (!c.starts) {
      EXPECT_EQ(shell.messages, std::vector<std::string>{"The Application failed to initialize."})
          << c.what;
      EXPECT_EQ(shell.steps, std::vector<std::string>{"splash"}) << c.what;
      EXPECT_EQ(theDataStore, nullptr) << c.what;
      EXPECT_FALSE(BlockExists(kEventBlockName)) << c.what;
    }
    // Destroying the session without Shutdown must also release the proxy block, even in the case
    // that started.
    s.reset();
    EXPECT_FALSE(BlockExists(proxy::kProxyBlockName)) << c.what;
  }
}

TEST_F(ConsoleSessionTest, AnUnreadableListIsReportedKeptAsideAndTheLocalServerAdded) {
  { std::ofstream(folder_ / "VMR.DAT") << "not a server list at all"; }
  auto s = Session();
  ASSERT_TRUE(s->Start(shell_));
  ASSERT_EQ(shell_.messages.size(), 1u);
  // The unreadable file is reported once, moved aside as VMR.DAT.bad with its text unchanged, and
  // the local server is still added.
  EXPECT_EQ(shell_.messages[0], ConsoleString(kStrBadServerList));
  EXPECT_NE(theDataStore->Systems()->FindByName("hostone"), nullptr);
  s->Shutdown();
  std::ifstream kept(folder_ / "VMR.DAT.bad");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "not a server list at all");
}

// A data folder where the server list can be neither read nor made (a read-only file
// system here) is said as such, with the folder and the reason: the file is absent,
// not invalid.
TEST_F(ConsoleSessionTest, AListThatCannotBeMadeIsSaidWithTheFolderNotCalledInvalid) {
  // Bind-mounts the folder onto itself and then remounts it read-only, which needs mount
  // privileges; without them the assertion fails with the system's reason.
  ASSERT_EQ(::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const struct {
    ConsoleBuild build;
    const char* file;
  } cases[] = {{ConsoleBuild::kFull, "VMR.DAT"}, {ConsoleBuild::kLocalOnly, "VMRLOCAL.DAT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    shell_.messages.clear();
    {
      ConsoleSession s(c.build, folder_.string());
      ASSERT_TRUE(s.Start(shell_));
      s.Shutdown();
    }
    ASSERT_FALSE(shell_.messages.empty());
    EXPECT_EQ(shell_.messages[0], std::string("The data file (") + c.file +
                                      ") could not be read or made in the console's data folder " +
                                      folder_.string() + ": " + std::strerror(EROFS) +
                                      ". The console starts without it, and the servers listed now are not kept.");
    // Start-up went ahead, but no file was made.
    EXPECT_FALSE(std::filesystem::exists(folder_ / c.file));
  }
  ::umount(folder_.c_str());
}

TEST_F(ConsoleSessionTest, ASecondConsoleRaisesTheFirstAndTouchesNoFile) {
  auto first = Session();
  ASSERT_TRUE(first->Start(shell_));
  const std::filesystem::path other = root_.path() / "other";
  std::filesystem::create_directories(other);
  ScriptedShell second_shell(remote_);
  ConsoleSession second(ConsoleBuild::kFull, other.string());
  // The second console fails at once, before any window step, and writes nothing into its own
  // folder.
  EXPECT_FALSE(second.Start(second_shell));
  EXPECT_TRUE(second_shell.steps.empty());
  EXPECT_TRUE(std::filesystem::is_empty(other));
  // The raise request reaches the first console only when its endpoint is served.
  Pump(*first);
  EXPECT_EQ(shell_.raised, 1);
  EXPECT_NE(theDataStore, nullptr);  // the first one's store is untouched
}

TEST_F(ConsoleSessionTest, TheLauncherAddsAServerOnceAndASecondRequestOnlySelectsIt) {
  auto s = Session();
  ASSERT_TRUE(s->Start(shell_));
  const uint32_t message = s->AddServerMessageId();
  ASSERT_NE(message, 0u);
  // First field empty, name in the fourth word, flag zero: the added server's flag is cleared.
  WriteProxy(proxy::kTransportTcpip, "", "farhost", 0);
  // The request travels as a posted message, and the Pump below dispatches it so that the block is
  // read.
  ASSERT_EQ(platform::PostMessage(s->Endpoint()->handle(), message, 0, 0), platform::kWindowOk);
  Pump(*s);
  RSystemElement* added = theDataStore->Systems()->FindByName("farhost");
  ASSERT_NE(added, nullptr);
  // The flag goes to the server that was added, though the launcher left the
  // first field empty.
  EXPECT_EQ(added->ProxyFlag(), 0);
  EXPECT_EQ(s->ServerList()->Collection().Count(), 2);
  // Adding a server restores the window and opens its configuration once.
  EXPECT_EQ(shell_.configurations, 1);

  // Row 0 is selected first, so the check below shows that the second request moved the selection
  // to farhost.
  s->ServerList()->Collection().SelectAt(0);
  // The upper-case name matches the existing "farhost", so nothing is added and the call returns
  // false.
  WriteProxy(proxy::kTransportTcpip, "FARHOST", "", 1);
  EXPECT_FALSE(s->OnAddServerRequest());
  EXPECT_EQ(s->ServerList()->Collection().Count(), 2);
  EXPECT_EQ(s->ServerList()->GetCurrentSystemEntry()->ServerName(), "farhost");

  // A name not terminated within its field is refused.
  WriteProxy(proxy::kTransportTcpip, "", "", 1, false);
  EXPECT_FALSE(s->OnAddServerRequest());
  EXPECT_EQ(s->ServerList()->Collection().Count(), 2);
}

// Transport 1 reads as TCP and takes the first field, or the fourth word when the first is empty;
// transport 0 reads as IPX and takes only the fourth word; a zero flag sets clear_flag; a block
// without a name is invalid.
TEST_F(ConsoleSessionTest, ProxyBlocksAsTheLauncherWritesThem) {
  auto block = [](uint8_t transport, const char* first, const char* second, uint8_t flag) {
    std::array<uint8_t, proxy::kProxyBlockSize> b{};
    b[proxy::kTransport] = transport;
    std::strncpy(reinterpret_cast<char*>(b.data() + proxy::kServerName), first, proxy::kMaxWord);
    std::strncpy(reinterpret_cast<char*>(b.data() + proxy::kFourthWord), second, proxy::kMaxWord);
    b[proxy::kFlag] = flag;
    return b;
  };
  struct Case {
    std::array<uint8_t, proxy::kProxyBlockSize> bytes;
    bool valid;
    const char* name;
    const char* transport;
    bool clear_flag;
  } cases[] = {
      {block(1, "alpha", "", 1), true, "alpha", "TCP", false},
      {block(1, "", "beta", 0), true, "beta", "TCP", true},
      {block(0, "ignored", "gamma", 1), true, "gamma", "IPX", false},
      {block(1, "", "", 1), false, "", "", false},
      {block(0, "delta", "", 1), false, "", "", false},
  };
  for (const auto& c : cases) {
    auto r = ParseProxyBlock(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(r.has_value(), c.valid) << c.name;
    if (!r) continue;
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->transport, c.transport);
    EXPECT_EQ(r->clear_flag, c.clear_flag);
  }
  auto unterminated = block(0, "", "", 1);
  // A fourth word filled with no terminator is rejected, as is a buffer one byte shorter than the
  // block size.
  std::memset(unterminated.data() + proxy::kFourthWord, 'z', proxy::kFieldSize);
  EXPECT_FALSE(ParseProxyBlock(unterminated.data(), unterminated.size()));
  EXPECT_FALSE(ParseProxyBlock(unterminated.data(), proxy::kProxyBlockSize - 1));
}

TEST_F(ConsoleSessionTest, TheProxyBlockIsOpenedOnDemandAndARequestWithoutOneDropped) {
  // The local-only console maps no block at start-up and starts no relay.
  ConsoleSession s(ConsoleBuild::kLocalOnly, folder_.string());
  ASSERT_TRUE(s.Start(shell_));
  EXPECT_TRUE(remote_.started.empty());
  EXPECT_FALSE(BlockExists(kEventBlockName));
  // With no proxy block present, the request is dropped without a message.
  EXPECT_FALSE(s.OnAddServerRequest());
  EXPECT_EQ(s.ServerList()->Collection().Count(), 1);
  // It manages only its own machine: another one is refused with a message.
  WriteProxy(proxy::kTransportTcpip, "nearhost", "", 1);
  EXPECT_FALSE(s.OnAddServerRequest());
  EXPECT_EQ(s.ServerList()->Collection().Count(), 1);
  ASSERT_EQ(shell_.messages.size(), 1u);
  EXPECT_EQ(shell_.messages[0],
            "The local console manages only this computer, hostone.\nTo manage other servers, use the full console.");
  // A name that starts with this computer's name followed by a domain counts as this machine, and
  // it is added as a second entry with its flag kept.
  WriteProxy(proxy::kTransportTcpip, "hostone.example.net", "", 1);
  EXPECT_TRUE(s.OnAddServerRequest());
  EXPECT_EQ(s.ServerList()->Collection().Count(), 2);
  RSystemElement* added = theDataStore->Systems()->FindByName("hostone.example.net");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->ProxyFlag(), 1);
}

TEST_F(ConsoleSessionTest, BadSlotsAndRpcErrorsAtTheMainWindow) {
  auto s = Session();
  ASSERT_TRUE(s->Start(shell_));
  // Slot 40 and the largest value are both refused, as is empty slot 3, and none of them shows a
  // message.
  EXPECT_FALSE(s->OnEventSlot(40));
  EXPECT_FALSE(s->OnEventSlot(~0ull));
  EXPECT_FALSE(s->OnEventSlot(3));  // a slot holding nothing the console takes
  EXPECT_TRUE(shell_.messages.empty());

  // The list posts the error; the box shows from the loop, with the server's name.
  RSystemElement* server = theDataStore->Systems()->FindByName("hostone");
  // The box text pairs "System: " and the server's name with the catalogue text for the status
  // stored here.
  server->SetLastStatus(0x30013);
  theDataStore->Systems()->Notify(kNoteShowError, server);
  // The notification only posts the error, so the box appears after the loop serves it.
  Pump(*s);
  ASSERT_EQ(shell_.messages.size(), 1u);
  EXPECT_EQ(shell_.messages[0], "System: hostone\nGuest Access Is Disabled");
}

TEST_F(ConsoleSessionTest, CloseAsksAndOnlyNoEndsTheConsole) {
  test_support::ScriptedQuestions q;
  auto s = Session();
  ASSERT_TRUE(s->Start(shell_));
  int hidden = 0;
  auto hide = [&] { ++hidden; };
  q.answer = BoxAnswer::kYes;
  // Yes hides the window and keeps running, Cancel does neither, and only No returns true; each of
  // the three asks offers Yes, No and Cancel.
  EXPECT_FALSE(s->OnClose(q, hide));
  EXPECT_EQ(hidden, 1);
  ASSERT_EQ(q.asked.size(), 1u);
  EXPECT_EQ(q.asked[0].rfind("WARNING!\n\nIf you exit", 0), 0u);
  q.answer = BoxAnswer::kCancel;
  EXPECT_FALSE(s->OnClose(q, hide));
  EXPECT_EQ(hidden, 1);
  q.answer = BoxAnswer::kNo;
  EXPECT_TRUE(s->OnClose(q, hide));
  EXPECT_EQ(q.buttons, std::vector<BoxButtons>(3, BoxButtons::kYesNoCancel));
}

}  // namespace
}  // namespace vmr::console
