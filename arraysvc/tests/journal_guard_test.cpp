// The service's journal lies in the machine root, which the root's group may write:
// what a member or a stranger lays under its name neither holds the service up, nor
// gets into its state, nor costs an answered event; a damaged journal that cannot be
// kept aside stays where it is.
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "arraysvc/config_journal.h"
#include "arraysvc/config_json.h"
#include "arraysvc/tests/test_support.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

constexpr int kCannotChangeUser = 97;
constexpr uid_t kNobody = 65534;

// Runs `body` in a child as nobody, in group `gid` only; its exit code.
int RunAs(gid_t gid, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(kNobody) != 0) _exit(kCannotChangeUser);
    _exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The numbers of the events the server log of the configuration `config` holds (a
// record's number is one past its event's).
std::vector<uint32_t> LoggedNumbers(const std::filesystem::path& config) {
  std::string error;
  const std::optional<Model> model = LoadModel(config, &error);
  EXPECT_TRUE(model) << error;
  std::vector<uint32_t> numbers;
  if (model)
    for (const LogRecord& r : model->server_log) numbers.push_back(r.number - 1);
  return numbers;
}

bool Holds(const std::vector<uint32_t>& numbers, uint32_t number) {
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// One journal line that adds a record with `text` after the shipped log.
std::string JournalLine(const std::filesystem::path& config, const std::string& text) {
  std::string error;
  const std::optional<Model> shipped = LoadModel(config, &error);
  EXPECT_TRUE(shipped) << error;
  const uint32_t seq = shipped ? shipped->next_log_seq : 1, number = shipped ? shipped->next_event : 1;
  return "{\"next_event\": " + std::to_string(number + 1) + ", \"record\": {\"seq\": " + std::to_string(seq) +
         ", \"number\": " + std::to_string(number) +
         ", \"time\": 1767614400, \"category\": 12, \"file\": \"ZBUS.MSG\", \"message\": 1, "
         "\"args\": [{\"type\": 1, \"text\": \"" + text + "\"}]}}\n";
}

// While the service runs, a member replaces the journal with a pipe or with a link to
// a file beyond the root, or a stranger's file comes under its name (a hard link to
// it): nothing waits, no file but the service's own is written, and every answered
// event is kept.
TEST(JournalGuard, WhatAMemberLaysUnderTheJournalsNameWhileItRunsHoldsUpNothing) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run it as root";
  const std::filesystem::path outside = std::filesystem::temp_directory_path() /
                                        ("journal-target-" + std::to_string(::getpid()));
  enum Laid { kPipe, kLink, kStrangersFile };
  for (const Laid laid_there : {kPipe, kLink, kStrangersFile}) {
    SCOPED_TRACE(laid_there == kPipe ? "a pipe" : laid_there == kLink ? "a link out of the root" : "a stranger's file");
    std::filesystem::remove(outside);
    std::ofstream(outside) << "not the service's\n";
    ASSERT_EQ(::chmod(outside.c_str(), laid_there == kStrangersFile ? 0644 : 0666), 0);
    if (laid_there == kStrangersFile) {
      ASSERT_EQ(::chown(outside.c_str(), kNobody, kNobody), 0);
    }
    vmr::testing::TempRoot root;
    // A root the group may write, as an installation for several administrators has it.
    ASSERT_EQ(::chown(root.path().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(root.path().c_str(), 0775), 0);
    vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
    ASSERT_TRUE(service.running());
    const std::filesystem::path journal = JournalPath(service.config());
    // The first whole write, which removes any journal, is behind it once an event is answered.
    ASSERT_EQ(service.Control("raise-event 12 1 3").rfind("ok ", 0), 0u);
    if (laid_there == kStrangersFile) {
      // Only the superuser may link a stranger's file that others may not write.
      ::unlink(journal.c_str());
      ASSERT_EQ(::link(outside.c_str(), journal.c_str()), 0);
    } else {
      const int laid = RunAs(0, [&] {
        ::unlink(journal.c_str());
        return (laid_there == kPipe ? ::mkfifo(journal.c_str(), 0660) : ::symlink(outside.c_str(), journal.c_str())) == 0
                   ? 0
                   : 1;
      });
      ASSERT_NE(laid, kCannotChangeUser) << "the child could not become another user";
      ASSERT_EQ(laid, 0) << "the member could not lay it under the journal's name";
    }

    std::vector<uint32_t> answered;
    for (int i = 0; i < 5; ++i) {
      const std::string answer = service.Control("raise-event 12 1 3");
      ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
      answered.push_back(static_cast<uint32_t>(std::stoul(answer.substr(3))));
    }
    EXPECT_EQ(service.Control("ping"), "ok pong");
    EXPECT_EQ(service.Stop(), 0) << "the service did not end on SIGTERM";
    const std::vector<uint32_t> logged = LoggedNumbers(service.config());
    for (uint32_t number : answered) EXPECT_TRUE(Holds(logged, number)) << "event " << number << " lost";
    EXPECT_EQ(FileText(outside), "not the service's\n") << "a file not the service's was written";
  }
  std::filesystem::remove(outside);
}

struct LaidJournal {
  const char* what;
  // Lays something under the journal's name (`outside` is a file beyond the root).
  std::function<void(const std::filesystem::path& journal, const std::string& line,
                     const std::filesystem::path& outside)>
      lay;
};

void PrintTo(const LaidJournal& c, std::ostream* out) { *out << c.what; }

class WhatLiesUnderTheJournalsName : public ::testing::TestWithParam<LaidJournal> {};

// At start: nothing of it is taken in, nothing outside the root is touched, and it goes
// aside so that the service's own journal has the name.
TEST_P(WhatLiesUnderTheJournalsName, IsNeitherTakenInNorFollowedAndGoesAside) {
  ASSERT_EQ(::geteuid(), 0u) << "this test lays a stranger's file: run it as root";
  vmr::testing::TempRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0775), 0);
  vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
  options.config = root.path() / "arraysvc.json";
  std::filesystem::copy_file(DefaultConfigPath(), options.config);
  const std::filesystem::path journal = JournalPath(options.config);
  const std::string line = JournalLine(options.config, "laid by another");
  const std::filesystem::path outside = std::filesystem::temp_directory_path() /
                                        ("journal-target-" + std::to_string(::getpid()));
  std::ofstream(outside) << line;
  GetParam().lay(journal, line, outside);

  {
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    EXPECT_EQ(service.Control("raise-event 12 1 3").rfind("ok ", 0), 0u);
    EXPECT_EQ(service.Stop(), 0);
  }
  EXPECT_EQ(FileText(options.config).find("laid by another"), std::string::npos) << "it was taken in";
  EXPECT_EQ(FileText(outside), line) << "a file outside the root was written";
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(journal.string() + ".bad")));
  std::filesystem::remove(outside);
}

INSTANTIATE_TEST_SUITE_P(
    Laid, WhatLiesUnderTheJournalsName,
    ::testing::Values(
        LaidJournal{"AStrangersFile",
                    [](const auto& journal, const auto& line, const auto&) {
                      std::ofstream(journal) << line;
                      ASSERT_EQ(::chown(journal.c_str(), kNobody, kNobody), 0);
                    }},
        LaidJournal{"ALinkOutOfTheRoot",
                    [](const auto& journal, const auto&, const auto& outside) {
                      std::filesystem::create_symlink(outside, journal);
                    }},
        LaidJournal{"APipe",
                    [](const auto& journal, const auto&, const auto&) {
                      ASSERT_EQ(::mkfifo(journal.c_str(), 0660), 0);
                    }}),
    [](const auto& info) { return std::string(info.param.what); });

// A stranger's file swapped in and out under the journal's name while the service
// appends (as a member who holds a link to it may do): what the service checks is the
// file it writes, not what the name gave a moment before, so it is never written.
TEST(JournalGuard, AStrangersFileSwappedUnderTheJournalsNameIsNeverWritten) {
  ASSERT_EQ(::geteuid(), 0u) << "this test lays a stranger's file: run it as root";
  vmr::testing::TempRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0775), 0);
  vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(service.running());
  const std::filesystem::path journal = JournalPath(service.config());
  const std::filesystem::path other = root.path() / "other";
  const std::filesystem::path strangers = std::filesystem::temp_directory_path() /
                                          ("strangers-journal-" + std::to_string(::getpid()));
  std::ofstream(strangers) << "the stranger's\n";
  ASSERT_EQ(::chown(strangers.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::link(strangers.c_str(), other.c_str()), 0);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done.load()) {
      // Whatever lies under the journal's name and the stranger's file change places.
      if (::renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0)
        ::link(strangers.c_str(), journal.c_str());
    }
  });
  for (int i = 0; i < 1500; ++i) {
    const std::string answer = service.Control("raise-event 12 1 3");
    if (answer.rfind("ok ", 0) != 0) ADD_FAILURE() << answer;
  }
  done = true;
  swapper.join();
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_EQ(FileText(strangers), "the stranger's\n") << "the stranger's file was written";
  std::filesystem::remove(strangers);
}

TEST(JournalGuard, ADamagedJournalThatCannotBeKeptAsideIsNeverRemoved) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
  options.config = root.path() / "arraysvc.json";
  std::filesystem::copy_file(DefaultConfigPath(), options.config);
  const std::filesystem::path journal = JournalPath(options.config);
  const std::string damaged = JournalLine(options.config, "before the damage") + "}{\n" +
                              JournalLine(options.config, "after the damage");
  std::ofstream(journal) << damaged;
  // Every name a damaged journal may be kept under is taken by an earlier one.
  for (const std::string kept : {".bad", ".bad.2", ".bad.3", ".bad.4", ".bad.5", ".bad.6", ".bad.7", ".bad.8", ".bad.9"})
    std::ofstream(journal.string() + kept) << "kept before\n";

  std::vector<uint32_t> answered;
  {
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    for (int i = 0; i < 3; ++i) {
      const std::string answer = service.Control("raise-event 12 1 3");
      ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
      answered.push_back(static_cast<uint32_t>(std::stoul(answer.substr(3))));
    }
    EXPECT_EQ(service.Control("advance 1"), "ok");
    EXPECT_EQ(service.Stop(), 0);
  }
  EXPECT_EQ(FileText(journal), damaged) << "the damaged journal was removed or written to";
  const std::vector<uint32_t> logged = LoggedNumbers(options.config);
  for (uint32_t number : answered)
    EXPECT_TRUE(Holds(logged, number)) << "event " << number << " lost; the last logged: " << logged.back();
}

}  // namespace
}  // namespace vmr::arraysvc::test
