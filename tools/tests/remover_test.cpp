// The uninstall library on a prepared machine: the suite's services run as real
// processes (cmdserver, evtsender, evnotify against a real arraysvc), the
// installation directory holds the listed files and others.
#include "tools/remover_steps.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/library.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_records.h"
#include "testing/arraysvc_process.h"
#include "testing/log_recorder.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::kLocalMachine;
using platform::Registry;
using platform::ServiceRecords;

// Registry key whose "Path" value the remover takes as the installation directory; kLocalKey is
// used only when this key has no Path, as the test at 409 shows.
constexpr const char* kDeskKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VMRDESK.EXE";
constexpr const char* kLocalKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VMRLOCAL.EXE";
// A service record that is not the suite's own: left in place when unmarked (326, 345), deleted
// once its key carries "VMRName" (381, 387).
constexpr const char* kPortmapper = "NobleNet Portmapper";
constexpr const char* kPortmapperKey = "SYSTEM\\CurrentControlSet\\Services\\NobleNet Portmapper";

// Checks `done` before the deadline, so a condition that is already true returns true even on a
// zero budget; otherwise it polls every 10 ms until `budget` has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds budget = 20s) {
  const auto end = std::chrono::steady_clock::now() + budget;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Query returning 0 is taken as the record being there; its contents are not needed, so no record
// is passed.
bool Exists(const std::string& service) { return ServiceRecords::Query(service, nullptr) == 0; }

// A record that is found but in any state other than kRunning counts as not running.
bool IsRunning(const std::string& service) {
  platform::ServiceRecord r;
  return ServiceRecords::Query(service, &r) == 0 && r.status.state == platform::ServiceState::kRunning;
}

// The library's exports, loaded by name as the installer loads it.
class RemoverLibrary {
 public:
  // If loading fails, all three pointers stay null, ok() is false, and SetUp reports
  // Library::LastError().
  RemoverLibrary() : library_(platform::Library::Load("remover")) {
    if (!library_) return;
    initialize_ = library_->Function<long (*)(void*, void*, long)>("UninstInitialize");
    uninitialize_ = library_->Function<long (*)(void*, void*, long)>("UninstUnInitialize");
    check_ = library_->Function<long (*)()>("CheckVMRDESKServices");
  }
  // Each wrapper calls through its pointer unchecked, so ok() must be true before any of them is
  // called; SetUp asserts it.
  bool ok() const { return initialize_ && uninitialize_ && check_; }
  // Both entry points get null pointers and 0 for every argument; these tests pass them nothing.
  long Initialize() { return initialize_(nullptr, nullptr, 0); }
  long UnInitialize() { return uninitialize_(nullptr, nullptr, 0); }
  long Check() { return check_(); }

 private:
  std::unique_ptr<platform::Library> library_;
  long (*initialize_)(void*, void*, long) = nullptr;
  long (*uninitialize_)(void*, void*, long) = nullptr;
  long (*check_)() = nullptr;
};

class RemoverTest : public ::testing::Test {
 protected:
  // install_ starts with every listed file (each holding its own name), an unlisted keep.txt and a
  // "sub" directory, so SuiteFiles().size() + 2 entries. vmr.dat sits outside it, in the root, so
  // that any deletion reaching past the installation directory shows.
  void SetUp() override {
    ASSERT_TRUE(remover_.ok()) << platform::Library::LastError();
    install_ = root_.path() / "VMR";
    fs::create_directories(install_ / "sub");
    for (const auto& name : SuiteFiles()) std::ofstream(install_ / name) << name;
    std::ofstream(install_ / "keep.txt") << "mine";
    std::ofstream(root_.path() / "vmr.dat") << "outside";
  }

  // Sorted so the result can be compared with a sorted expected list, whatever order the directory
  // yields.
  std::vector<std::string> Left(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first, so the temporary root is built before the other members and destroyed after
  // them.
  testing::TempRoot root_;
  RemoverLibrary remover_;
  fs::path install_;
};

class RemoverWithServicesTest : public RemoverTest {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp before any file, record or process is made.
    ASSERT_NO_FATAL_FAILURE(testing::RequireRpcbind());
    ASSERT_NO_FATAL_FAILURE(RemoverTest::SetUp());
    // Started after the base SetUp; the programs launched by Start talk to this array service.
    service_ = std::make_unique<testing::ArraySvcProcess>();
    ASSERT_TRUE(service_->running());
  }
  // Only processes that AllEnded has not reaped are still listed; each is killed and given a
  // bounded wait, so none outlives the test.
  void TearDown() override {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      platform::WaitProcess(pid, 5000);
    }
  }
  // The ASSERT returns from Start on failure, so a pid is recorded only for a program that
  // StartProgram reports as started.
  void Start(const std::string& program) {
    pid_t pid = 0;
    ASSERT_EQ(platform::StartProgram(std::string(std::getenv("VMR_BIN_DIR")) + "/" + program, {},
                                     platform::ShowMode::kHidden, &pid),
              0);
    pids_.push_back(pid);
  }
  // True when every started process has ended; they are reaped.
  bool AllEnded() {
    // Every process must end by a signal within the wait. The first that does not stops the loop
    // and stays in pids_ with all after it, for TearDown to kill. Reaped ones are erased, so
    // TearDown never signals a pid that is gone.
    for (auto it = pids_.begin(); it != pids_.end();) {
      if (platform::WaitProcess(*it, 10000) != platform::WaitResult::kSignaled) return false;
      it = pids_.erase(it);
    }
    return true;
  }

  std::unique_ptr<testing::ArraySvcProcess> service_;
  std::vector<pid_t> pids_;
};

TEST_F(RemoverWithServicesTest, StopsAndDeletesTheRunningServicesAndTheListedFiles) {
  ASSERT_EQ(Registry::SetString(kLocalMachine, kDeskKey, "Path", install_.string()), 0);
  // A listed name that is a link: the link goes, what it points to stays.
  fs::remove(install_ / "vmrmib.dll");
  // The link replaces a listed file, so deleting by name must remove the link itself, not the file
  // it points to.
  fs::create_symlink(root_.path() / "vmr.dat", install_ / "vmrmib.dll");
  ASSERT_EQ(ServiceRecords::Register("VMREventNotifier", "Event Notifier", "evnotify"), 0);
  ASSERT_EQ(ServiceRecords::Register("VMRDMI", "DMI", "dmi"), 0);
  // Registered without the "VMRName" marking, so the remover keeps it, as 345 checks.
  ASSERT_EQ(ServiceRecords::Register(kPortmapper, "Portmapper", "rpcbind"), 0);  // not ours
  // Records that exist but are not running do not count, so Check answers 0 before any program
  // starts.
  EXPECT_EQ(remover_.Check(), 0);

  // The event sender reads the block the command server makes: one after the other.
  const std::pair<const char*, const char*> services[] = {
      {"cmdserver", "VMRRAIDManager RPC Command"},
      {"evtsender", "VMRRAIDManager RPC Event"},
      {"evnotify", "VMREventNotifier"}};
  // Each program must be running before the next starts, because the event sender needs the
  // command server's block.
  for (const auto& [program, name] : services) {
    Start(program);
    ASSERT_TRUE(WaitFor([&] { return IsRunning(name); })) << name << " did not start";
  }
  EXPECT_EQ(remover_.Check(), 1);

  // Initialize stops the running services, whose processes then end by a signal (341), and deletes
  // their records, VMRDMI's too, although it never ran.
  EXPECT_EQ(remover_.Initialize(), 0);
  EXPECT_TRUE(AllEnded()) << "a service still runs";
  for (const char* name : {"VMRRAIDManager RPC Command", "VMRRAIDManager RPC Event",
                           "VMREventNotifier", "VMRDMI"})
    EXPECT_FALSE(Exists(name)) << name;
  EXPECT_TRUE(Exists(kPortmapper));
  EXPECT_EQ(remover_.Check(), 0);
  EXPECT_EQ(remover_.UnInitialize(), 0);

  // Only the unlisted entries are left, and vmr.dat still reads "outside", so the link was removed
  // without being followed.
  EXPECT_EQ(Left(install_), (std::vector<std::string>{"keep.txt", "sub"}));
  std::ifstream outside(root_.path() / "vmr.dat");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "outside");
}

TEST_F(RemoverTest, EachServiceCountsWhileItRunsOnly) {
  // A record that the running test process is attached to stands for a running
  // service; VMRDMI is not asked.
  const struct {
    const char* name;
    long answer;
  } cases[] = {
      {"VMRArrayManager RPC EventP", 1}, {"VMRArrayManager RPC Event", 1},
      {"VMRRAIDManager RPC Event", 1},   {"VMRArrayManager RPC Command", 1},
      {"VMRRAIDManager RPC Command", 1}, {"VMREventNotifier", 1},
      {"VMRArrayManagement", 1},         {"VMRDMI", 0},
      {"Something Else", 0},
  };
  for (const auto& c : cases) {
    // Attaching the test's own pid makes the record look owned by a live process. Check must
    // answer 1 for exactly the seven suite names while running, and 0 for VMRDMI, for an unknown
    // name, and after Detach.
    ASSERT_EQ(ServiceRecords::Attach(c.name, ::getpid(), true), 0) << c.name;
    platform::ServiceStatus running;
    running.state = platform::ServiceState::kRunning;
    ASSERT_EQ(ServiceRecords::SetStatus(c.name, ::getpid(), running), 0);
    EXPECT_EQ(remover_.Check(), c.answer) << c.name;
    ASSERT_EQ(ServiceRecords::Detach(c.name, ::getpid(), 0), 0);
    EXPECT_EQ(remover_.Check(), 0) << c.name << " stopped";
  }
}

TEST_F(RemoverTest, WithoutAnInstallationPathServicesGoAndNoFileIsTouched) {
  // No key holds a Path here, so Initialize has no installation directory: the services go, and
  // every file stays.
  ASSERT_EQ(ServiceRecords::Register("VMRArrayManagement", "Array Management", "arraysvc"), 0);
  ASSERT_EQ(ServiceRecords::Register(kPortmapper, "Portmapper", "rpcbind"), 0);
  ASSERT_EQ(Registry::SetString(kLocalMachine, kPortmapperKey, "VMRName", "VMR Management Software"), 0);
  // A log under the root's own vmrsvc directory lies outside any installation directory and must
  // survive.
  const fs::path service_log = root_.path() / "vmrsvc" / "vmrmib.log";
  fs::create_directories(service_log.parent_path());
  std::ofstream(service_log) << "log";
  EXPECT_EQ(remover_.Initialize(), 0);
  EXPECT_FALSE(Exists("VMRArrayManagement"));
  EXPECT_FALSE(Exists(kPortmapper));  // marked as the suite's own
  EXPECT_FALSE(Registry::KeyExists(kLocalMachine, kPortmapperKey));
  // All listed files plus keep.txt and sub: nothing in install_ was touched.
  EXPECT_EQ(Left(install_).size(), SuiteFiles().size() + 2);
  EXPECT_TRUE(fs::exists(service_log));
}

TEST_F(RemoverTest, TheLibraryExportsItsEntryPointsAndNothingElse) {
  const std::string library = std::string(std::getenv("VMR_LIB_DIR")) + "/libremover.so";
  // Each line nm prints ends with the symbol name after its last space. For a line without a
  // space, rfind gives npos, npos + 1 is 0, and the whole line is kept.
  FILE* nm = ::popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::vector<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    exported.push_back(text.substr(text.rfind(' ') + 1));
  }
  // pclose gives nm's exit status; nonzero means the list above cannot be trusted as complete.
  ASSERT_EQ(::pclose(nm), 0) << "nm could not read " << library;
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, (std::vector<std::string>{"CheckVMRDESKServices", "UninstInitialize", "UninstUnInitialize"}));
}

TEST_F(RemoverTest, TheLocalConsolesPathIsTakenWhenTheDesktopConsoleHasNone) {
  // Only kLocalKey is set: its "Other" value plays no part, and the Path ends with a separator.
  // With sub and keep.txt gone, the directory holds only listed files, so it is emptied and
  // removed, and the trailing separator keeps its parent, the root.
  ASSERT_EQ(Registry::SetString(kLocalMachine, kLocalKey, "Other", "/nowhere"), 0);
  ASSERT_EQ(Registry::SetString(kLocalMachine, kLocalKey, "Path", install_.string() + "/"), 0);
  fs::remove_all(install_ / "sub");
  fs::remove(install_ / "keep.txt");
  EXPECT_EQ(remover_.Initialize(), 0);
  EXPECT_FALSE(fs::exists(install_));  // emptied, then removed
  EXPECT_TRUE(fs::exists(root_.path()));
}

TEST_F(RemoverTest, AfterTheInstallationDirectoryItsParentGoesUnlessThePathEndsWithASeparator) {
  // Each case: the Path value below base/, what else base/ holds, and whether base/
  // is removed with the emptied installation directory.
  const struct {
    const char* path;
    bool other_file;
    bool base_removed;
  } cases[] = {
      {"VMR", false, true},
      {"VMR/", false, false},
      {"VMR", true, false},  // a folder that is not empty stays
  };
  // Traced: "VMR" with nothing else empties base/VMR, removes it, then removes the now empty base.
  // "VMR/" keeps base. "VMR" beside "other" keeps base because it is not empty.
  for (const auto& c : cases) {
    const fs::path base = root_.path() / "base";
    fs::create_directories(base / "VMR");
    for (const auto& name : SuiteFiles()) std::ofstream(base / "VMR" / name) << name;
    if (c.other_file) std::ofstream(base / "other") << "x";
    ASSERT_EQ(Registry::SetString(kLocalMachine, kDeskKey, "Path", (base / c.path).string()), 0);
    EXPECT_EQ(remover_.Initialize(), 0);
    EXPECT_FALSE(fs::exists(base / "VMR")) << c.path;
    EXPECT_EQ(!fs::exists(base), c.base_removed) << c.path << (c.other_file ? " with a file" : "");
    EXPECT_TRUE(fs::exists(root_.path() / "vmr.dat"));
    // Each case starts from a fresh base; the Path value is overwritten on the next pass.
    fs::remove_all(base);
  }
}

TEST_F(RemoverTest, NothingOutsideTheInstallationDirectoryIsDeleted) {
  fs::create_directory_symlink(install_, root_.path() / "link");
  // Refused forms: a ".." step, a symlink or a path through one, relative paths, "/", the empty
  // string, a "." step, and a directory that does not exist.
  const std::string unsafe_dirs[] = {
      install_.string() + "/../VMR",  (root_.path() / "link").string(),
      (root_.path() / "link").string() + "/", "VMR", "./VMR", "/", "",
      install_.string() + "/./",     (root_.path() / "missing").string(),
  };
  for (const auto& dir : unsafe_dirs) {
    EXPECT_FALSE(SafeInstallDirectory(dir)) << dir;
    testing::LogRecorder log;
    EXPECT_EQ(RemoveInstalledFiles(dir, SuiteFiles()), 0) << dir;
    ASSERT_EQ(Registry::SetString(kLocalMachine, kDeskKey, "Path", dir), 0);
    EXPECT_EQ(remover_.Initialize(), 0);
    EXPECT_EQ(Left(install_).size(), SuiteFiles().size() + 2) << dir;
    // A refusal is said, once per call; a directory that is not there is no refusal.
    const std::vector<std::string> said = log.From("remover");
    if (dir == (root_.path() / "missing").string()) {
      EXPECT_TRUE(said.empty()) << dir;
      continue;
    }
    // Two messages: one from the direct RemoveInstalledFiles call and one from Initialize. The
    // second must name the directory exactly as given.
    ASSERT_EQ(said.size(), 2u) << dir;
    EXPECT_EQ(said[1].rfind("The installation directory \"" + dir + "\" is left as it is: ", 0), 0u)
        << said[1];
  }
  // Names that are not plain names of the directory are skipped.
  fs::create_directories(install_ / "sub" / "deeper");
  std::ofstream(install_ / "sub" / "x") << "x";
  // A parent step, an absolute path, a subpath, ".", "..", the empty name and a directory name:
  // none of them is removed, so the count is 0.
  const std::vector<std::string> unsafe_names = {"../vmr.dat", root_.path() / "vmr.dat", "sub/x",
                                                 "..", ".", "", "sub"};
  EXPECT_EQ(RemoveInstalledFiles(install_.string(), unsafe_names), 0);
  EXPECT_TRUE(fs::exists(root_.path() / "vmr.dat"));
  EXPECT_TRUE(fs::exists(install_ / "sub" / "x"));
  // Only one of the three names counts: the repeat and the absent name add nothing, and the
  // doubled separator at the end is accepted.
  EXPECT_EQ(RemoveInstalledFiles(install_.string() + "//", {"vmr.dat", "vmr.dat", "nothere"}), 1);
}

}  // namespace
}  // namespace vmr::tools
