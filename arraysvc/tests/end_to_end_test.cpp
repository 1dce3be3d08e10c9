// arraysvc as a process, reached through the client library and the control socket.
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client_transport.h"
#include "api/component_record.h"
#include "api/service_records.h"
#include "api/vxm_client.h"
#include "arraysvc/config_journal.h"
#include "arraysvc/config_json.h"
#include "arraysvc/server_log.h"
#include "arraysvc/service.h"
#include "arraysvc/tests/test_support.h"
#include "platform/machine_root.h"
#include "platform/message_pipe.h"
#include "testing/fake_clock.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

using platform::LoadU16;
using platform::LoadU32;

// Bounds every wait for something the service sends; a healthy run takes milliseconds.
constexpr auto kPatience = std::chrono::seconds(60);

class EventSink {
 public:
  int Take(const api::ApiEvent* e) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(View(*e));
    cv_.notify_all();
    return 0;
  }
  // Waits until an event matches; false when none came in time.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] {
      for (const auto& e : events_)
        if (pred(e)) return true;
      return false;
    });
  }
  std::vector<EventView> events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<EventView> events_;
};

// Unregisters the event callback when it goes out of scope. Declared after the sink the
// callback writes to, it ends the event thread before that sink goes, even when an
// assertion leaves the test early.
class CallbackRegistration {
 public:
  CallbackRegistration() = default;
  ~CallbackRegistration() { api::vxmUnregisterEventCallback(0, 0, 0); }
  CallbackRegistration(const CallbackRegistration&) = delete;
  CallbackRegistration& operator=(const CallbackRegistration&) = delete;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.running());
    uint16_t major = 0, minor = 0;
    ASSERT_EQ(api::vxmApiInitialize(api::kInitSingleTry, &major, &minor), api::kStatusOk);
  }
  void TearDown() override {
    api::vxmUnregisterEventCallback(0, 0, 0);
    api::vxmApiTerminate();
  }

  vmr::testing::TempRoot root_;
  // Away from the shipped configuration's scheduled jobs: only what a test does raises events.
  vmr::testing::ArraySvcProcess service_{vmr::testing::ArraySvcProcess::Quiet()};
};

TEST_F(EndToEnd, ClientWalksTheDefaultConfiguration) {
  uint32_t cursor = 0, size = api::kComponentSize;
  api::ApiComponent rec{};
  std::vector<uint16_t> kinds;
  uint32_t status;
  while ((status = api::vxmGetNextPhysicalComponent(0, &cursor, &rec, &size)) == api::kStatusOk)
    kinds.push_back(api::comp::KindOf(rec.data()));
  EXPECT_EQ(status, api::kStatusEndOfEnumeration);
  auto count = [&](uint16_t k) { return std::count(kinds.begin(), kinds.end(), k); };
  EXPECT_EQ(count(api::kKindServer), 1);
  EXPECT_EQ(count(api::kKindAdapter), 2);
  EXPECT_EQ(count(api::kKindChannel), 3);
  EXPECT_EQ(count(api::kKindDevice), 17);
  EXPECT_EQ(count(api::kKindEnclosure), 1);

  uint32_t stamp = 0;
  ASSERT_EQ(api::vxmGetTimeStamp(0, &stamp), api::kStatusOk);
  EXPECT_EQ("ok " + std::to_string(stamp), service_.Control("stamp"));

  char path[api::kPathReplyMax];
  ASSERT_EQ(api::vxmGetServicePath(0, path, sizeof path), api::kStatusOk);
  std::filesystem::path dir = platform::MachineRoot() / std::string(api::kServiceDirName);
  EXPECT_EQ(std::filesystem::path(path), dir);
  for (auto name : {api::kMsgFileVxmgr, api::kMsgFileZbus, api::kMsgFileRorevo, api::kMsgFileFmm})
    EXPECT_FALSE(api::FindCatalogueFile(dir, name).empty()) << name;
}

TEST_F(EndToEnd, DriveFailureReachesTheEventThreadInOrder) {
  EventSink sink;
  CallbackRegistration registration;
  ASSERT_EQ(api::vxmRegisterEventCallback(0, 0, [&](const api::ApiEvent* e) { return sink.Take(e); }),
            api::kStatusOk);
  ASSERT_EQ(service_.Control("fail-drive " + std::to_string(kDataMembers[1])), "ok");
  ASSERT_TRUE(sink.WaitFor([](const EventView& e) { return e.category == api::kCatConfiguration; }));
  ASSERT_EQ(service_.Control("advance 400"), "ok");
  ASSERT_TRUE(sink.WaitFor([](const EventView& e) {
    return e.category == api::kCatArray && e.status == api::kEvsArrayOnline;
  }));
  std::vector<std::pair<uint16_t, uint16_t>> seen;
  uint32_t last = 0;
  for (const auto& e : sink.events()) {
    EXPECT_GT(e.number, last) << "events out of order";
    last = e.number;
    // Progress reports, and the verify of SYSTEM that ends meanwhile, are left out.
    if (e.category == api::kCatJob && e.status == api::kEvsJobProgress) continue;
    if (e.logical == kSystemArray) continue;
    seen.emplace_back(e.category, e.status);
  }
  const std::vector<std::pair<uint16_t, uint16_t>> expected = {
      {api::kCatDevice, api::kEvsDeviceDown},       {api::kCatArray, api::kEvsArrayCritical},
      {api::kCatSpare, api::kEvsSpareUsed},         {api::kCatJob, api::kEvsJobCreated},
      {api::kCatJobStarted, api::kEvsJobStarted},   {api::kCatConfiguration, api::kEvsConfigChanged},
      {api::kCatJobEnded, api::kJobEndCompleted},   {api::kCatArray, api::kEvsArrayOnline}};
  EXPECT_EQ(seen, expected);
}

TEST_F(EndToEnd, RegisteringForAllEventsDeliversTheHeldOnesFirst) {
  std::vector<uint32_t> held;
  for (int i = 0; i < 3; ++i) {
    std::string answer = service_.Control("raise-event 3 99 3");
    ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    held.push_back(static_cast<uint32_t>(std::stoul(answer.substr(3))));
  }
  EventSink sink;
  CallbackRegistration registration;
  ASSERT_EQ(api::vxmRegisterEventCallbackAll(0, 0, [&](const api::ApiEvent* e) { return sink.Take(e); }),
            api::kStatusOk);
  ASSERT_TRUE(sink.WaitFor([&](const EventView& e) { return e.number == held.back(); }));
  // A burst that ends with status 39 comes in one pass, like every other event.
  ASSERT_EQ(service_.Control("raise-event 3 39 3"), "ok " + std::to_string(held.back() + 1));
  ASSERT_TRUE(sink.WaitFor([&](const EventView& e) { return e.number == held.back() + 1; }));
  auto events = sink.events();
  ASSERT_GE(events.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(events[i].number, held[0] + i);
  EXPECT_EQ(events[3].status, api::kLastOfBurst);
}

TEST_F(EndToEnd, StopSavesTheConfigurationAndARestartKeepsIt) {
  ASSERT_EQ(service_.Control("fail-drive " + std::to_string(kSystemMembers[0])), "ok");
  ASSERT_EQ(service_.Control("advance 400"), "ok");
  uint32_t stamp = 0;
  ASSERT_EQ(api::vxmGetTimeStamp(0, &stamp), api::kStatusOk);
  api::vxmApiTerminate();
  EXPECT_EQ(service_.Stop(), 0);
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    return nlohmann::json::parse(in);
  };
  nlohmann::json saved = read(service_.config());
  // The pool spare replaced the failed member of SYSTEM.
  bool pool_spare_in_system = false;
  for (const auto& a : saved["arrays"])
    if (a["name"] == "SYSTEM")
      for (const auto& m : a["members"]) pool_spare_in_system |= m["device"] == kPoolSpareDevice;
  EXPECT_TRUE(pool_spare_in_system);
  EXPECT_EQ(saved["spares"].size(), 1u);

  vmr::testing::ArraySvcProcess::Options again;
  again.config = service_.config();
  vmr::testing::ArraySvcProcess restarted(again);
  ASSERT_TRUE(restarted.running());
  EXPECT_EQ(restarted.Stop(), 0);
  nlohmann::json resaved = read(service_.config());
  for (const char* part : {"adapters", "arrays", "spares", "jobs", "server_log"})
    EXPECT_EQ(resaved[part], saved[part]) << part;
  EXPECT_GT(resaved["state"]["config_stamp"].get<uint32_t>(), stamp);
  EXPECT_NE(resaved["state"]["log_identity"], saved["state"]["log_identity"]);
}

TEST_F(EndToEnd, AnotherUserCanNeitherStopNorReachTheService) {
  // Other users may walk into the root; the service's objects must keep them out.
  ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(97);
    vmr::testing::FakeClock clock;  // the failed connection try pauses on it
    api::ClientTransport::Process().Disconnect();  // forget the connection made before fork
    // The socket folder keeps a stranger away from the service's sockets; one that got
    // a connection all the same must not have its "stop" taken.
    auto control = platform::ConnectPipe(kControlPipeName, 300);
    char answer[64];
    if (control && control->Send("stop", 4) == 4 &&
        control->Receive(answer, sizeof answer, 2000) > 0) {
      _exit(2);
    }
    if (api::vxmApiInitialize(api::kInitSingleTry, nullptr, nullptr) == api::kStatusOk) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 97) << "could not become another user: run the tests as root";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the service answered \"stop\", 3: the client "
                                       "library connected";
  EXPECT_EQ(service_.Control("ping"), "ok pong");
  uint32_t stamp = 0;
  EXPECT_EQ(api::vxmGetTimeStamp(0, &stamp), api::kStatusOk);
}

TEST_F(EndToEnd, SilentControlConnectionsDelayNobody) {
  std::vector<std::unique_ptr<platform::PipeConnection>> silent;
  for (int i = 0; i < 5; ++i) silent.push_back(platform::ConnectPipe(kControlPipeName, 2000));
  EXPECT_EQ(service_.Control("ping"), "ok pong");
  // Still waited on when the ping was answered: none was served first.
  for (auto& c : silent) {
    ASSERT_NE(c, nullptr);
    pollfd p{c->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a silent connection was given up on before the ping";
  }
}

// The service's clock starts where it is told: the shipped weekly verify of DATA
// (Sunday 02:00) starts when "advance" carries a Sunday 01:55 start past it, and not
// from the quiet start the tests use.
TEST(ServiceClock, TheClockStartDecidesWhenTheShippedWeeklyVerifyRuns) {
  std::tm sunday{};  // Sunday 2026-12-13 01:55 local time
  sunday.tm_year = 126;
  sunday.tm_mon = 11;
  sunday.tm_mday = 13;
  sunday.tm_hour = 1;
  sunday.tm_min = 55;
  sunday.tm_isdst = -1;
  struct Case {
    const char* what;
    std::time_t start;
    bool verify_runs;
  };
  const Case cases[] = {{"Sunday 01:55", std::mktime(&sunday), true},
                        {"quiet start", vmr::testing::ArraySvcProcess::kQuietClockStart, false}};
  for (const Case& c : cases) {
    vmr::testing::TempRoot root;
    vmr::testing::ArraySvcProcess::Options options;
    options.clock_start = c.start;
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running()) << c.what;
    uint16_t major = 0, minor = 0;
    ASSERT_EQ(api::vxmApiInitialize(api::kInitSingleTry, &major, &minor), api::kStatusOk) << c.what;
    {
      EventSink sink;
      CallbackRegistration registration;
      ASSERT_EQ(api::vxmRegisterEventCallback(0, 0, [&](const api::ApiEvent* e) { return sink.Take(e); }),
                api::kStatusOk);
      ASSERT_EQ(service.Control("advance 600"), "ok") << c.what;
      // Events come in order: once this one is in, whatever the advance raised is too.
      const std::string marker = service.Control("raise-event 3 99 3");
      ASSERT_EQ(marker.rfind("ok ", 0), 0u) << marker;
      const uint32_t number = static_cast<uint32_t>(std::stoul(marker.substr(3)));
      ASSERT_TRUE(sink.WaitFor([&](const EventView& e) { return e.number == number; })) << c.what;
      bool started = false;
      for (const auto& e : sink.events())
        started |= e.category == api::kCatJobStarted && e.logical == kDataArray;
      EXPECT_EQ(started, c.verify_runs) << c.what;
    }
    api::vxmApiTerminate();
  }
}

// What a client holds of the service's events: the log identity and number of each
// event the running service answers command 8 with.
std::set<std::pair<uint32_t, uint32_t>> HeldEvents() {
  std::set<std::pair<uint32_t, uint32_t>> held;
  uint16_t major = 0, minor = 0;
  EXPECT_EQ(api::vxmApiInitialize(api::kInitSingleTry, &major, &minor), api::kStatusOk);
  uint32_t cursor = 0;
  api::ApiEvent e{};
  while (held.size() < 5000 && api::vxmGetNextEvent(0, &cursor, &e) == api::kStatusOk) {
    cursor = LoadU32(e.data() + api::kEvNumber);
    held.emplace(LoadU32(e.data() + api::kEvLogIdentity), cursor);
  }
  api::vxmApiTerminate();
  return held;
}

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A service killed (-9) after a clean stop and a start, and started again on the same
// root: a client that held the killed run's events must take the new run's events for
// new ones, so no (identity, number) of the new run may be one of the killed run's. A
// service that saves its state loses nothing in the kill and numbers on; with
// --no-save the configuration file stays as it was throughout.
class KilledService : public ::testing::TestWithParam<bool> {};

TEST_P(KilledService, ARestartsEventsAreNewToEveryClient) {
  const bool saving = GetParam();
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
  if (!saving) options.extra_args = {"--no-save"};
  std::optional<vmr::testing::ArraySvcProcess> service;
  service.emplace(options);
  ASSERT_TRUE(service->running());
  options.config = service->config();
  const std::string shipped = FileText(options.config);
  EXPECT_EQ(service->Stop(), 0);

  service.emplace(options);
  ASSERT_TRUE(service->running());
  const std::string drive = std::to_string(kDataMembers[1]);
  ASSERT_EQ(service->Control("fail-drive " + drive), "ok");
  ASSERT_EQ(service->Control("insert-drive " + drive), "ok");
  ASSERT_EQ(service->Control("advance 60"), "ok");
  const auto killed_run = HeldEvents();
  ASSERT_FALSE(killed_run.empty());
  service->Kill(SIGKILL);
  service->Stop();
  if (saving) {
    // What the killed run did is on disk, in the file and its journal as a start reads
    // them: its numbering and its server log.
    std::string error;
    std::optional<Model> state = LoadModel(options.config, &error);
    ASSERT_TRUE(state) << error;
    FoldJournal(JournalPath(options.config), &*state, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(state->next_event, killed_run.rbegin()->second + 1);
    ASSERT_FALSE(state->server_log.empty());
    EXPECT_EQ(state->server_log.back().number, killed_run.rbegin()->second + 1);
  } else {
    EXPECT_EQ(FileText(options.config), shipped);
  }

  service.emplace(options);
  ASSERT_TRUE(service->running());
  ASSERT_EQ(service->Control("fail-drive " + std::to_string(kSystemMembers[0])), "ok");
  const auto new_run = HeldEvents();
  ASSERT_FALSE(new_run.empty());
  for (const auto& event : new_run) {
    EXPECT_FALSE(killed_run.contains(event))
        << "identity " << event.first << ", number " << event.second << " again";
    EXPECT_NE(event.first, killed_run.begin()->first) << "the killed run's identity";
    if (saving) {
      EXPECT_GT(event.second, killed_run.rbegin()->second);
    }
  }
  EXPECT_EQ(service->Stop(), 0);
  if (!saving) {
    EXPECT_EQ(FileText(options.config), shipped);
  }
}

// A service killed between two writes of its whole configuration left its last events
// in the journal beside it: the next start takes them in (the server log holds them and
// the numbering goes on after them) and writes them into the file; a damaged journal
// is kept aside, said, and the service starts on the file.
TEST(ConfigurationJournal, TheNextStartTakesInTheEventsAKilledServiceJournalled) {
  for (const bool damaged : {false, true}) {
    vmr::testing::TempRoot root;
    vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
    options.config = root.path() / "arraysvc.json";
    std::filesystem::copy_file(DefaultConfigPath(), options.config);
    std::string error;
    const std::optional<Model> shipped = LoadModel(options.config, &error);
    ASSERT_TRUE(shipped) << error;
    const uint32_t seq = shipped->next_log_seq, number = shipped->next_event;
    const std::filesystem::path journal = JournalPath(options.config);
    auto line = [&](uint32_t k) {
      return "{\"next_event\": " + std::to_string(number + k + 1) + ", \"record\": {\"seq\": " +
             std::to_string(seq + k) + ", \"number\": " + std::to_string(number + k + 1) +
             ", \"time\": 1767614400, \"category\": 12, \"file\": \"ZBUS.MSG\", \"message\": 1, "
             "\"args\": [{\"type\": 1, \"text\": \"journalled " + std::to_string(k) + "\"}]}}\n";
    };
    std::ofstream(journal) << line(0) << (damaged ? "}{\n" : "") << line(1);

    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    const size_t taken = damaged ? 1 : 2;
    // The next event is numbered after the journal's (the control answers its number).
    EXPECT_EQ(service.Control("raise-event 12 1 3"), "ok " + std::to_string(number + taken));
    uint16_t major = 0, minor = 0;
    ASSERT_EQ(api::vxmApiInitialize(api::kInitSingleTry, &major, &minor), api::kStatusOk);
    uint32_t count = 0;
    EXPECT_EQ(api::vxmGetNumberOfRecordsInServerLog(0, &count), api::kStatusOk);
    api::vxmApiTerminate();
    EXPECT_EQ(count, std::min(shipped->server_log.size() + taken + 1, kServerLogMax)) << damaged;
    EXPECT_EQ(service.Stop(), 0);

    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(std::filesystem::exists(journal.string() + ".bad"), damaged);
    const std::optional<Model> written = LoadModel(options.config, &error);
    ASSERT_TRUE(written) << error;
    ASSERT_GE(written->server_log.size(), 2u);
    const LogRecord& journalled = written->server_log[written->server_log.size() - 2];
    EXPECT_EQ(journalled.spec.args.at(0).text, "journalled " + std::to_string(taken - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(SavingOrNot, KilledService, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Saving" : "NoSave"; });

}  // namespace
}  // namespace vmr::arraysvc::test
