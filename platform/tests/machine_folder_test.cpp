// A member of a machine's group against the programs that write below its root (the
// daemons run as root): the root is group-writable, the member lays links and folders
// of its own, and a program run as root must neither follow a link nor write into the
// member's folder. The file outside the root stays as it was.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/message_pipe.h"
#include "platform/registry.h"
#include "platform/root_file.h"
#include "platform/shared_block.h"
#include "platform/tests/test_util.h"
#include "platform/window_endpoint.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

namespace fs = std::filesystem;
using test::ForkChildAs;
using test::kCannotChangeUser;
using test::WaitChild;

constexpr const char* kPrecious = "precious contents\n";

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Trap {
  const char* what;
  // Run by the member: lays the trap below `root` aimed at `outside`; 0 when laid.
  std::function<int(const fs::path& root, const fs::path& outside)> lay;
  // Run by the root program's side: true when it wrote.
  std::function<bool(const fs::path& root)> use;
};

void PrintTo(const Trap& t, std::ostream* os) { *os << t.what; }

int Link(const fs::path& outside, const fs::path& at) {
  return ::symlink(outside.c_str(), at.c_str()) == 0 ? 0 : 1;
}
int OwnFolderWithLink(const fs::path& folder, const char* name, const fs::path& outside) {
  return ::mkdir(folder.c_str(), 0777) == 0 ? Link(outside, folder / name) : 1;
}

bool MakeBlock(const fs::path&) { return SharedBlock::Create("Block", 4096) != nullptr; }
bool MakeListener(const fs::path&) { return PipeListener::Create("TrapPipe") != nullptr; }
// The lock a listener of "TrapPipe" holds beside its socket.
std::string TrapPipeLock() { return ObjectKey("pipe", "TrapPipe") + ".lock"; }
bool MakeWindow(const fs::path&) {
  return WindowEndpoint::Create("TrapClass", "trap", nullptr) != nullptr;
}

const Trap kTraps[] = {
    {"a link at the registry's lock file",
     [](const fs::path& root, const fs::path& outside) {
       return Link(outside.parent_path() / "made", root / "registry.lock");
     },
     [](const fs::path&) {
       return Registry::SetString(kLocalMachine, "SOFTWARE\\Trap", "Value", "x") == kRegOk;
     }},
    {"a link at a shared block's file",
     [](const fs::path& root, const fs::path& outside) {
       return Link(outside, root / "shm" / "Block");
     },
     MakeBlock},
    {"a shared-block folder of the member's own",
     [](const fs::path& root, const fs::path& outside) {
       return OwnFolderWithLink(root / "shm", "Block", outside);
     },
     MakeBlock},
    {"a link at the window counter",
     [](const fs::path& root, const fs::path& outside) {
       return Link(outside, root / "window" / "handles");
     },
     MakeWindow},
    {"a window folder of the member's own",
     [](const fs::path& root, const fs::path& outside) {
       return OwnFolderWithLink(root / "window", "handles", outside);
     },
     MakeWindow},
    {"a socket folder of the member's own",
     [](const fs::path& root, const fs::path& outside) {
       return OwnFolderWithLink(root / "socket", TrapPipeLock().c_str(), outside);
     },
     MakeListener},
    {"a link of the member's own in place of the socket folder",
     [](const fs::path& root, const fs::path& outside) {
       return Link(outside.parent_path(), root / "socket");
     },
     MakeListener},
    {"a link at a log written in place",
     [](const fs::path& root, const fs::path& outside) {
       return Link(outside, root / "vmrsvc" / "vmrmib.log");
     },
     [](const fs::path& root) {
       std::FILE* log = OpenStreamInPlace(root / "vmrsvc" / "vmrmib.log", false);
       if (log == nullptr) return false;
       std::fputs("vmrmib.log\n", log);
       std::fclose(log);
       return true;
     }},
    {"a link of the member's own in place of the service folder, for a file removed",
     [](const fs::path& root, const fs::path& outside) {
       return Link(outside.parent_path(), root / "vmrsvc");
     },
     [](const fs::path& root) {
       return RemoveInPlace(root / "vmrsvc" / "target") == 0;
     }},
    {"a service folder of the member's own",
     [](const fs::path& root, const fs::path& outside) {
       return OwnFolderWithLink(root / "vmrsvc", "vmrmib.log", outside);
     },
     [](const fs::path& root) {
       return WriteFileAtomically(root / "vmrsvc" / "vxmgr.scn", std::string("secret\n"), 0600);
     }},
};

class MachineFolderTest : public ::testing::TestWithParam<Trap> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "these tests play a member of the root's group: run as root";
    // A root of its own group that the group may write, as an administrator may make it.
    ASSERT_EQ(::chown(root_.path().c_str(), 0, test::kNoGroup), 0);
    ASSERT_EQ(::chmod(root_.path().c_str(), 0770), 0);
    outside_dir_ = root_.path().string() + "-outside";
    ASSERT_TRUE(fs::create_directory(outside_dir_));
    ASSERT_EQ(::chmod(outside_dir_.c_str(), 0777), 0);
    outside_ = outside_dir_ / "target";
    std::ofstream(outside_) << kPrecious;
  }
  void TearDown() override { fs::remove_all(outside_dir_); }

  // What the member does, in a child of its own.
  int AsMember(const std::function<int()>& body) {
    return WaitChild(ForkChildAs(test::kNobody, test::kNoGroup, body));
  }

  testing::TempRoot root_;
  fs::path outside_dir_;
  fs::path outside_;
};

TEST_P(MachineFolderTest, ARootProgramNeverWritesWhereTheMembersTrapAims) {
  // The installation made the folders it knows of; the member comes first to the rest.
  const std::string trap = GetParam().what;
  if (trap.find("of the member's own") == std::string::npos) {
    ASSERT_EQ(PrepareMachineFolders({"vmrsvc"}), std::vector<std::string>{});
  }
  const fs::path root = root_.path();
  const int laid = AsMember([&] { return GetParam().lay(root, outside_); });
  ASSERT_NE(laid, kCannotChangeUser) << "the child could not become another user";
  ASSERT_EQ(laid, 0) << "the member could not lay the trap";

  EXPECT_FALSE(GetParam().use(root));
  EXPECT_EQ(Contents(outside_), kPrecious);
  EXPECT_FALSE(fs::exists(outside_dir_ / "made"));
  EXPECT_FALSE(fs::exists(outside_dir_ / TrapPipeLock()));
  EXPECT_FALSE(fs::exists(root / "vmrsvc" / "vxmgr.scn"));
}

INSTANTIATE_TEST_SUITE_P(Traps, MachineFolderTest, ::testing::ValuesIn(kTraps),
                         [](const ::testing::TestParamInfo<Trap>& info) {
                           return "Trap" + std::to_string(info.index);
                         });

class RecordingLog : public EventLogWriter {
 public:
  void Write(const std::string&, int, const std::string& text) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(text);
  }
  bool Holds(const std::string& text) {
    std::lock_guard lock(mutex_);
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// A program checks the socket folder once and keeps the folder that passed. A member
// who then renames it away and puts a folder of its own in its place, with a socket
// under a pipe's name, gets nothing of the program's there and reaches none of its
// clients; the program's listener goes on being reached through the folder it checked.
TEST(MachineFolderSwapTest, ASocketFolderPutInPlaceAfterTheCheckIsNeverUsed) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run as root";
  testing::TempRoot root;
  ASSERT_EQ(::chown(root.path().c_str(), 0, test::kNoGroup), 0);
  ASSERT_EQ(::chmod(root.path().c_str(), 0770), 0);
  ASSERT_EQ(PrepareMachineFolders(), std::vector<std::string>{});
  RecordingLog log;
  InstallEventLogWriter(&log);
  auto served = PipeListener::Create("Served");
  ASSERT_NE(served, nullptr);

  const fs::path folder = root.path() / "socket";
  const fs::path lure = folder / ObjectKey("pipe", "Lure");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t member = ForkChildAs(test::kNobody, test::kNoGroup, [&] {
    if (::rename(folder.c_str(), (root.path() / "socket-away").c_str()) != 0 ||
        ::mkdir(folder.c_str(), 0777) != 0 || ::chmod(folder.c_str(), 0777) != 0) {
      return 1;
    }
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", lure.c_str());
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(lure.c_str(), 0777) != 0 || ::listen(listener, 8) != 0) {
      return 2;
    }
    if (::write(ready[1], "x", 1) != 1) return 3;
    char wait;
    return ::read(done[0], &wait, 1) == 1 ? 0 : 4;
  });
  char laid = 0;
  const bool swapped = ::read(ready[0], &laid, 1) == 1;
  if (swapped) {
    auto client = ConnectPipe("Served", 2000);
    EXPECT_NE(client, nullptr) << "the checked folder was given up while it served";
    // A member is one of the machine's people: only the folder keeps its socket out.
    EXPECT_EQ(ConnectPipe("Lure", 300), nullptr);
    EXPECT_EQ(PipeListener::Create("Later"), nullptr);
    EXPECT_EQ(WindowEndpoint::Create("LaterClass", "later", nullptr), nullptr);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
    EXPECT_EQ(names, std::vector<std::string>{lure.string()});
    EXPECT_TRUE(log.Holds("will not use " + folder.string() + ": " + folder.string() +
                          " belongs to user 65534, not to the machine root's owner (user 0)"));
  }
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  const int code = WaitChild(member);
  EXPECT_EQ(code, 0) << (code == kCannotChangeUser ? "run the tests as root" : "");
  EXPECT_TRUE(swapped);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  InstallEventLogWriter(nullptr);
}

// The other way round: the owner puts a new socket folder in place of the one a
// running program checked (an installation run again). The program takes the new one
// up as soon as a use through the old one fails, and reaches what is published there.
TEST(MachineFolderSwapTest, ASocketFolderTheOwnerMadeAnewIsTakenUpByWhoHeldTheOld) {
  testing::TempRoot root;
  ASSERT_EQ(PrepareMachineFolders(), std::vector<std::string>{});
  ASSERT_FALSE(PipeListener::IsPresent("Later"));  // checks the folder and keeps it
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Forked before the swap: the child holds the old folder.
  const pid_t holder = test::ForkChild([&] {
    WindowHandle window = kNoWindow;
    if (::read(go[0], &window, sizeof window) != sizeof window) return 8;
    return (PipeListener::IsPresent("Later") ? 0 : 1) | (ConnectPipe("Later", 2000) ? 0 : 2) |
           (PostMessage(window, 0x401, 0, 0) == kWindowOk ? 0 : 4);
  });
  const fs::path folder = root.path() / "socket";
  ASSERT_EQ(::rename(folder.c_str(), (root.path() / "socket-old").c_str()), 0);
  ASSERT_EQ(PrepareMachineFolders(), std::vector<std::string>{});
  auto listener = PipeListener::Create("Later");
  auto window = WindowEndpoint::Create("LaterClass", "later", nullptr);
  ASSERT_TRUE(listener && window);
  EXPECT_TRUE(fs::is_empty(root.path() / "socket-old"));
  const WindowHandle handle = window->handle();
  ASSERT_EQ(::write(go[1], &handle, sizeof handle), static_cast<ssize_t>(sizeof handle));
  EXPECT_EQ(WaitChild(holder), 0) << "1: not present, 2: not reached, 4: window not found";
  for (int fd : go) ::close(fd);
}

// Every socket folder a program refuses, and what it says about it.
struct UnfitFolder {
  const char* what;
  // Puts the unfit folder at `folder`; 0 when done.
  std::function<int(const fs::path& folder)> make;
  const char* reason;  // after "<folder> "
};

void PrintTo(const UnfitFolder& f, std::ostream* os) { *os << f.what; }

int MakeFolder(const fs::path& folder, uid_t owner, gid_t group, mode_t mode) {
  return ::mkdir(folder.c_str(), 0700) == 0 && ::chown(folder.c_str(), owner, group) == 0 &&
                 ::chmod(folder.c_str(), mode) == 0
             ? 0
             : 1;
}

const UnfitFolder kUnfitFolders[] = {
    {"a link", [](const fs::path& folder) { return Link(folder.parent_path() / "vmrsvc", folder); },
     "is a symbolic link"},
    {"a file", [](const fs::path& folder) { return ::mknod(folder.c_str(), S_IFREG | 0600, 0); },
     "is not a folder"},
    {"another user's", [](const fs::path& folder) { return MakeFolder(folder, test::kNobody, 0, 02770); },
     "belongs to user 65534, not to the machine root's owner (user 0)"},
    {"open to every user", [](const fs::path& folder) { return MakeFolder(folder, 0, 0, 0777); },
     "may be written by every user (mode 0777)"},
    {"open to another group",
     [](const fs::path& folder) { return MakeFolder(folder, 0, test::kNoGroup, 02770); },
     "may be written by group 65534, not the machine root's group (0)"},
};

class UnfitSocketFolderTest : public ::testing::TestWithParam<UnfitFolder> {};

TEST_P(UnfitSocketFolderTest, NothingIsPublishedNorReachedThereAndTheLogSaysWhy) {
  ASSERT_EQ(::geteuid(), 0u) << "these tests give folders to another user: run as root";
  testing::TempRoot root;
  ASSERT_EQ(PrepareMachineFolders({"vmrsvc"}), std::vector<std::string>{});
  const fs::path folder = root.path() / "socket";
  ASSERT_TRUE(fs::remove(folder));
  ASSERT_EQ(GetParam().make(folder), 0);
  RecordingLog log;
  InstallEventLogWriter(&log);
  EXPECT_EQ(PipeListener::Create("Unfit"), nullptr);
  EXPECT_EQ(WindowEndpoint::Create("UnfitClass", "unfit", nullptr), nullptr);
  EXPECT_FALSE(PipeListener::IsPresent("Unfit"));
  EXPECT_EQ(ConnectPipe("Unfit", 0), nullptr);
  InstallEventLogWriter(nullptr);
  const std::string why = folder.string() + " " + GetParam().reason;
  EXPECT_TRUE(log.Holds("will not use " + folder.string() + ": " + why));
  EXPECT_EQ(UntrustedFolderReason(folder), why);
  EXPECT_TRUE(fs::is_empty(root.path() / "vmrsvc"));
}

INSTANTIATE_TEST_SUITE_P(Folders, UnfitSocketFolderTest, ::testing::ValuesIn(kUnfitFolders),
                         [](const ::testing::TestParamInfo<UnfitFolder>& info) {
                           return "Folder" + std::to_string(info.index);
                         });

// What the group may do stays possible: in the folders the owner made, a member makes
// blocks, windows and pipes of its own, and the owner's programs use them.
TEST(MachineFolderGroupTest, AMemberMakesObjectsInTheFoldersTheOwnerMade) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run as root";
  testing::TempRoot root;
  ASSERT_EQ(::chown(root.path().c_str(), 0, test::kNoGroup), 0);
  ASSERT_EQ(::chmod(root.path().c_str(), 0750), 0);
  ASSERT_EQ(PrepareMachineFolders(), std::vector<std::string>{});
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t member = ForkChildAs(test::kNobody, test::kNoGroup, [&] {
    auto block = SharedBlock::Create("MemberBlock", 64);
    auto window = WindowEndpoint::Create("MemberClass", "member", nullptr);
    auto listener = PipeListener::Create("MemberPipe");
    const char made = static_cast<char>((block ? 1 : 0) | (window ? 2 : 0) | (listener ? 4 : 0));
    if (::write(ready[1], &made, 1) != 1) return 1;
    char wait;
    return ::read(done[0], &wait, 1) == 1 ? 0 : 1;
  });
  char made = 0;
  ASSERT_EQ(::read(ready[0], &made, 1), 1);
  EXPECT_EQ(made, 7);
  EXPECT_NE(SharedBlock::Open("MemberBlock"), nullptr);
  EXPECT_NE(FindWindow("MemberClass", std::nullopt), kNoWindow);
  EXPECT_TRUE(PipeListener::IsPresent("MemberPipe"));
  EXPECT_NE(ConnectPipe("MemberPipe", 2000), nullptr);
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  const int code = WaitChild(member);
  EXPECT_EQ(code, 0) << (code == kCannotChangeUser ? "run the tests as root" : "");
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace vmr::platform
