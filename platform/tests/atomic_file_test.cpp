#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/src/atomic_file_named.h"
#include "platform/tests/test_util.h"
#include "testing/damaged_file.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

namespace fs = std::filesystem;

class PlatformAtomicFileTest : public ::testing::Test {
 protected:
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  // Every name in the folder: a replaced file leaves no temporary file behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_.path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  testing::TempRoot root_;
};

TEST_F(PlatformAtomicFileTest, ReplacesTheFileWithExactlyTheGivenMode) {
  const fs::path file = root_.path() / "secret";
  std::ofstream(file) << "an older and longer text";
  ::chmod(file.c_str(), 0644);
  // The umask does not take bits away, and a password file loses the old bits.
  const mode_t old_mask = ::umask(077);
  const bool wrote_shared = WriteFileAtomically(root_.path() / "shared", "x", 0664);
  const bool wrote_secret = WriteFileAtomically(file, std::string("pw\0ord", 6), 0600);
  ::umask(old_mask);
  ASSERT_TRUE(wrote_shared);
  ASSERT_TRUE(wrote_secret);
  EXPECT_EQ(ModeOf(root_.path() / "shared"), 0664u);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(Contents(file), std::string("pw\0ord", 6));

  const std::vector<uint8_t> bytes{0, 1, 0xfe, 0xff};
  ASSERT_TRUE(WriteFileAtomically(file, bytes, 0600, Durability::kVolatile));
  EXPECT_EQ(Contents(file), std::string("\0\1\xfe\xff", 4));
  ASSERT_TRUE(WriteFileAtomically(file, std::string_view(), 0600));
  EXPECT_EQ(Contents(file), "");
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"secret", "shared"}));
}

TEST_F(PlatformAtomicFileTest, AFailedReplacementLeavesTheTargetAndNoTemporaryFile) {
  // A folder cannot be replaced by a file: the rename fails after the write.
  const fs::path folder = root_.path() / "folder";
  fs::create_directory(folder);
  std::ofstream(folder / "inside") << "kept";
  EXPECT_FALSE(WriteFileAtomically(folder, "new", 0644));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Contents(folder / "inside"), "kept");
  // No folder to hold the temporary file.
  EXPECT_FALSE(WriteFileAtomically(root_.path() / "missing" / "file", "new", 0644));
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder"}));
}

TEST_F(PlatformAtomicFileTest, ReadWholeFileBoundsWhatItReads) {
  const fs::path file = root_.path() / "file";
  const std::string text(10000, 'a');  // more than one read's worth
  std::ofstream(file, std::ios::binary) << text;
  std::string got = "stale";
  EXPECT_EQ(ReadWholeFile(file, text.size(), &got), 0);
  EXPECT_EQ(got, text);
  EXPECT_EQ(ReadWholeFile(file, text.size() - 1, &got), EFBIG);
  EXPECT_EQ(got, "");
  got = "stale";
  EXPECT_EQ(ReadWholeFile(root_.path() / "none", 100, &got), ENOENT);
  EXPECT_EQ(got, "");
  EXPECT_EQ(ReadWholeFile(root_.path(), 100, &got), EISDIR);
}

// The two ways a replacement is written: to a file without a name that is named
// only once complete (where the folder allows it), or under the temporary name from
// the start (where it does not).
struct Way {
  const char* name;
  bool unnamed;
  bool (*write)(const fs::path& path, const fs::path& temp, std::string_view text);
};
const Way kWays[] = {
    {"unnamed first", true,
     [](const fs::path& path, const fs::path& temp, std::string_view text) {
       return WriteFileAtomicallyVia(path, temp, text, 0600);
     }},
    {"named from the start", false,
     [](const fs::path& path, const fs::path& temp, std::string_view text) {
       const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
       return detail::WriteThroughTemporaryName(path, temp, bytes, 0600, Durability::kDurable);
     }},
};

bool FolderTakesUnnamedFiles(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A writer killed while it writes (here by the file-size limit, in another process)
// leaves the old file; a file without a name leaves nothing else, and what the
// other way left under the temporary name is gone after the next write.
TEST_F(PlatformAtomicFileTest, AWriterKilledWhileWritingLeavesNothingBehind) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    testing::TempRoot root;
    const fs::path file = root.path() / "vxmgr.scn";
    const fs::path temp = root.path() / "vxmgr.scn.tmp";
    ASSERT_TRUE(way.write(file, temp, "1,old"));
    const pid_t writer = ::fork();
    if (writer == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      way.write(file, temp, std::string(65536, 's'));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(Contents(file), "1,old");
    if (way.unnamed && FolderTakesUnnamedFiles(root.path())) {
      EXPECT_EQ(NamesIn(root.path()), (std::vector<std::string>{"vxmgr.scn"}));
    }
    ASSERT_TRUE(way.write(file, temp, "2,new"));
    EXPECT_EQ(Contents(file), "2,new");
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(NamesIn(root.path()), (std::vector<std::string>{"vxmgr.scn"}));
  }
}

// What a dead writer left under the temporary name (a copy it had not yet renamed,
// with wider bits than the file's) is gone after the next write of that file, under
// the default temporary name and under a name of the caller's.
TEST_F(PlatformAtomicFileTest, TheNextWriterRemovesWhatADeadWriterLeft) {
  struct Case {
    const char* file;
    const char* temp;
  };
  for (const Way& way : kWays) {
    for (const Case& c : {Case{"secret", "secret.tmp"}, Case{"list", "list.ptm"}}) {
      SCOPED_TRACE(std::string(way.name) + " " + c.temp);
      testing::TempRoot root;
      const fs::path file = root.path() / c.file;
      const fs::path temp = root.path() / c.temp;
      const pid_t dead = test::ForkChild([&] {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
        return ::write(fd, "7,password and more", 19) == 19 ? 0 : 1;  // dies holding the lock
      });
      ASSERT_EQ(test::WaitChild(dead), 0);
      ASSERT_TRUE(fs::exists(temp));
      ASSERT_TRUE(way.write(file, temp, "new"));
      EXPECT_EQ(Contents(file), "new");
      EXPECT_EQ(ModeOf(file), 0600u);
      EXPECT_EQ(NamesIn(root.path()), (std::vector<std::string>{c.file}));
    }
  }
  // The default temporary name is the file's with ".tmp".
  const fs::path file = root_.path() / "secret";
  std::ofstream(root_.path() / "secret.tmp") << "7,password";
  ASSERT_TRUE(WriteFileAtomically(file, "new", 0600));
  EXPECT_EQ(Names(), (std::vector<std::string>{"secret"}));
}

// A writer of another process that still holds the temporary name is waited for,
// not robbed: its rename succeeds, and the later write wins.
TEST_F(PlatformAtomicFileTest, ALiveWriterKeepsItsTemporaryName) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    testing::TempRoot root;
    const fs::path file = root.path() / "file";
    const fs::path temp = root.path() / "file.tmp";
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t other = test::ForkChild([&] {
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "other", 5) != 5) return 1;
      char byte = 0;
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) return 1;
      return ::rename(temp.c_str(), file.c_str()) == 0 ? 0 : 2;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::atomic<pid_t> tid{0};
    bool wrote = false;
    std::thread writer([&] {
      tid = test::CurrentTid();
      wrote = way.write(file, temp, "mine");
    });
    while (tid.load() == 0) std::this_thread::yield();
    // Waiting on the other writer's lock: in flock, or in a pause between its looks.
    test::AwaitBlocked(::getpid(), tid.load(), {SYS_flock, SYS_nanosleep, SYS_clock_nanosleep});
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    writer.join();
    EXPECT_EQ(test::WaitChild(other), 0);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(Contents(file), "mine");
    EXPECT_EQ(NamesIn(root.path()), (std::vector<std::string>{"file"}));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  }
}

TEST_F(PlatformAtomicFileTest, ReadFileStartTakesOnlyTheStart) {
  const fs::path file = root_.path() / "file";
  std::ofstream(file, std::ios::binary) << std::string(10000, 'a') << "end";
  std::string got;
  EXPECT_EQ(ReadFileStart(file, 9000, &got), 0);
  EXPECT_EQ(got, std::string(9000, 'a'));
  EXPECT_EQ(ReadFileStart(file, 20000, &got), 0);
  EXPECT_EQ(got.size(), 10003u);
  EXPECT_EQ(ReadFileStart(root_.path() / "none", 10, &got), ENOENT);
  EXPECT_EQ(got, "");
}

// A pipe, a device or a folder under a file's name is refused before a byte is read:
// neither read blocks nor feeds the caller without end.
TEST_F(PlatformAtomicFileTest, ReadersRefuseWhatIsNotARegularFile) {
  const fs::path file = root_.path() / "file";
  for (const auto& form : vmr::testing::DamagedForms()) {
    SCOPED_TRACE(form.name);
    vmr::testing::MakeDamaged(file, form.damage, "sound contents");
    std::string whole = "stale", start = "stale";
    const int whole_error = ReadWholeFile(file, 100, &whole);
    const int start_error = ReadFileStart(file, 100, &start);
    EXPECT_EQ(whole_error, start_error);
    switch (form.damage) {
      case vmr::testing::Damage::kFifo:
      case vmr::testing::Damage::kDevZero: EXPECT_EQ(whole_error, EINVAL); break;
      case vmr::testing::Damage::kFolder: EXPECT_EQ(whole_error, EISDIR); break;
      case vmr::testing::Damage::kUnreadable: EXPECT_NE(whole_error, 0); break;
      default: EXPECT_EQ(whole_error, 0); break;
    }
    if (whole_error != 0) {
      EXPECT_EQ(whole, "");
      EXPECT_EQ(start, "");
    }
  }
}

// A damaged file goes aside under a name of its own; a copy kept before is never
// replaced, and whatever stands under the name (a pipe too) leaves it free.
TEST_F(PlatformAtomicFileTest, KeepDamagedAsideNeverReplacesAKeptCopy) {
  const fs::path file = root_.path() / "list.dat";
  EXPECT_TRUE(KeepDamagedAside(file));  // nothing there
  std::ofstream(file) << "first";
  ASSERT_TRUE(KeepDamagedAside(file));
  std::ofstream(file) << "second";
  ASSERT_TRUE(KeepDamagedAside(file));
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  ASSERT_TRUE(KeepDamagedAside(file));
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_EQ(Contents(root_.path() / "list.dat.bad"), "first");
  EXPECT_EQ(Contents(root_.path() / "list.dat.bad.2"), "second");
  EXPECT_TRUE(fs::is_fifo(root_.path() / "list.dat.bad.3"));
  for (int i = 4; i <= 9; ++i) {
    std::ofstream(file) << i;
    ASSERT_TRUE(KeepDamagedAside(file)) << i;
  }
  // Every name taken: the file stays where it is and the caller is told so.
  std::ofstream(file) << "tenth";
  EXPECT_FALSE(KeepDamagedAside(file));
  EXPECT_EQ(Contents(file), "tenth");
  EXPECT_EQ(Contents(root_.path() / "list.dat.bad"), "first");
}

}  // namespace
}  // namespace vmr::platform
