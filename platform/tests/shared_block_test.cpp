#include "platform/shared_block.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <iterator>

#include "platform/machine_root.h"
#include "platform/sync_objects.h"
#include "platform/tests/test_util.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

TEST(PlatformSharedBlockTest, CreateThenOpenSeeTheSameZeroedBytes) {
  testing::TempRoot root;
  bool existed = true;
  auto a = SharedBlock::Create("VMR Block", 1659, &existed);
  ASSERT_TRUE(a);
  EXPECT_FALSE(existed);
  EXPECT_EQ(a->size(), 1659u);
  EXPECT_TRUE(std::all_of(a->data(), a->data() + a->size(), [](uint8_t b) { return b == 0; }));

  a->data()[0] = 'z';
  a->data()[1658] = 0x5a;
  auto b = SharedBlock::Create("VMR Block", 100, &existed);
  ASSERT_TRUE(b);
  EXPECT_TRUE(existed);
  EXPECT_EQ(b->size(), 1659u);  // an existing larger block is mapped whole
  auto c = SharedBlock::Open("VMR Block");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 1659u);
  EXPECT_EQ(b->data()[0], 'z');
  EXPECT_EQ(c->data()[1658], 0x5a);
  c->data()[7] = 7;
  EXPECT_EQ(a->data()[7], 7);
}

TEST(PlatformSharedBlockTest, ASmallerBlockGrowsAndKeepsItsBytes) {
  testing::TempRoot root;
  auto small = SharedBlock::Create("b", 16);
  ASSERT_TRUE(small);
  small->data()[15] = 0xaa;
  bool existed = false;
  auto big = SharedBlock::Create("b", 8192, &existed);
  ASSERT_TRUE(big);
  EXPECT_TRUE(existed);
  EXPECT_EQ(big->size(), 8192u);
  EXPECT_EQ(big->data()[15], 0xaa);
  EXPECT_EQ(big->data()[8191], 0);
}

TEST(PlatformSharedBlockTest, MissingEmptyAndRemovedBlocks) {
  testing::TempRoot root;
  EXPECT_FALSE(SharedBlock::Open("none"));
  EXPECT_FALSE(SharedBlock::Create("empty", 0));
  auto a = SharedBlock::Create("gone", 64);
  ASSERT_TRUE(a);
  SharedBlock::Remove("gone");
  EXPECT_FALSE(SharedBlock::Open("gone"));
  a->data()[63] = 1;  // the view outlives the name
  bool existed = true;
  auto fresh = SharedBlock::Create("gone", 64, &existed);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(existed);
  EXPECT_EQ(fresh->data()[63], 0);
}

// Another process may cut the file short; a touch of the mapping past its end would
// kill the process, reads and writes through the file never do.
TEST(PlatformSharedBlockTest, ABlockCutShortIsReadAsZerosAndWrittenBackWhole) {
  testing::TempRoot root;
  auto block = SharedBlock::Create("Cut", 256);
  ASSERT_TRUE(block);
  const uint8_t mark[4] = {1, 2, 3, 4};
  ASSERT_TRUE(block->Write(100, mark, sizeof mark));
  EXPECT_EQ(block->data()[101], 2);  // the same bytes as the mapping's
  ASSERT_EQ(::truncate(ObjectPath("shm", "Cut").c_str(), 50), 0);

  EXPECT_EQ(block->FileSize(), 50u);
  uint8_t got[4] = {9, 9, 9, 9};
  EXPECT_FALSE(block->Read(100, got, sizeof got));
  EXPECT_TRUE(std::all_of(std::begin(got), std::end(got), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(block->Write(252, mark, sizeof mark));  // the last bytes: the file grows back
  EXPECT_EQ(block->FileSize(), 256u);
  EXPECT_TRUE(block->Read(252, got, sizeof got));
  EXPECT_EQ(got[3], 4);
  EXPECT_FALSE(block->Write(253, mark, sizeof mark)) << "past the block's end";
}

struct CutObject {
  const char* kind;
  // Makes the object, cuts its file short and uses it; 0 when it lived through that.
  std::function<int()> cut_and_use;
};

void PrintTo(const CutObject& c, std::ostream* os) { *os << c.kind; }

int Cut(const char* kind, const char* name) {
  return ::truncate(ObjectPath(kind, name).c_str(), 0);
}

const CutObject kCutObjects[] = {
    {"shm",
     [] {
       auto block = SharedBlock::Create("Cut", 8192);
       if (!block || Cut("shm", "Cut") != 0) return 1;
       block->data()[5000] = 1;
       return block->data()[5000] == 1 ? 0 : 2;
     }},
    {"sem",
     [] {
       auto semaphore = Semaphore::Create("Cut", 1, 1);
       if (!semaphore || Cut("sem", "Cut") != 0) return 1;
       semaphore->Release();
       semaphore->Wait(0);
       return 0;
     }},
    {"event",
     [] {
       auto event = Event::Create("Cut", Event::Reset::kManual);
       if (!event || Cut("event", "Cut") != 0) return 1;
       event->Set();
       event->Wait(0);
       return 0;
     }},
    {"mutex",
     [] {
       auto mutex = Mutex::Create("Cut");
       if (!mutex || Cut("mutex", "Cut") != 0) return 1;
       if (mutex->Lock(0) == WaitResult::kSignaled) mutex->Unlock();
       return 0;
     }},
};

class PlatformCutObjectTest : public ::testing::TestWithParam<CutObject> {};

// Any member of the machine's group may cut an object's file short: the process that
// has it mapped lives on.
TEST_P(PlatformCutObjectTest, AnObjectCutShortUnderAProcessNeverEndsIt) {
  testing::TempRoot root;
  const int code = test::WaitChild(test::ForkChild(GetParam().cut_and_use));
  EXPECT_EQ(code, 0) << "-1: the process ended on a signal";
}

INSTANTIATE_TEST_SUITE_P(Objects, PlatformCutObjectTest, ::testing::ValuesIn(kCutObjects),
                         [](const ::testing::TestParamInfo<CutObject>& info) {
                           return std::string(info.param.kind);
                         });

// How a member of the machine's group may spoil an object's file: cut it short, or cut
// it and make it long again (all zeros, so the size alone looks right).
struct Spoil {
  const char* how;
  off_t cut_to;
  bool grow_back;
};

void PrintTo(const Spoil& s, std::ostream* os) { *os << s.how; }

const Spoil kSpoils[] = {
    {"CutToNothing", 0, false},
    {"CutToAFewBytes", 12, false},
    {"CutAndGrownBackAsZeros", 0, true},
};

void SpoilFile(const Spoil& spoil, const char* kind, const char* name) {
  const std::string path = ObjectPath(kind, name).string();
  const off_t size = static_cast<off_t>(std::filesystem::file_size(path));
  ASSERT_EQ(::truncate(path.c_str(), spoil.cut_to), 0);
  if (spoil.grow_back) {
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
  }
}

class PlatformObjectRestoreTest : public ::testing::TestWithParam<Spoil> {};

// The owner of a semaphore mends it in place: a process that opens it afterwards takes
// the token the owner sees taken, and a process that had it open before the cut, and
// touched it while it was cut, shares it again once it rejoins.
TEST_P(PlatformObjectRestoreTest, TheOwnerMakesASpoiledSemaphoreWholeForEveryProcess) {
  testing::TempRoot root;
  auto owner = Semaphore::Create("Token", 1, 1);
  auto earlier = Semaphore::Open("Token");
  ASSERT_TRUE(owner && earlier);
  EXPECT_EQ(owner->RestoreIfCut(), CutRepair::kWhole);
  SpoilFile(GetParam(), "sem", "Token");
  earlier->Count();  // touched while spoiled
  owner->Count();
  EXPECT_EQ(Semaphore::Open("Token"), nullptr) << "a spoiled cell must not be opened";

  EXPECT_EQ(owner->RestoreIfCut(), CutRepair::kRestored);
  EXPECT_EQ(owner->RestoreIfCut(), CutRepair::kWhole) << "mended once, not at every look";
  auto later = Semaphore::Open("Token");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->Wait(0), WaitResult::kSignaled) << "the token is free again";
  EXPECT_EQ(owner->Count(), 0) << "the owner shares the mended cell";
  EXPECT_FALSE(later->Rejoin()) << "a view that never lost a page has nothing to rejoin";
  // Only a cut that took the page away left this view a page of its own.
  const bool lost_page = GetParam().cut_to == 0 && !GetParam().grow_back;
  EXPECT_EQ(earlier->Rejoin(), lost_page);
  EXPECT_EQ(earlier->Count(), 0);
  EXPECT_EQ(earlier->Release(), 0);
  EXPECT_EQ(later->Count(), 1);
  EXPECT_EQ(Semaphore::Open("Token")->RestoreIfCut(), CutRepair::kWhole)
      << "only the handle that made the object mends it";
}

TEST_P(PlatformObjectRestoreTest, TheOwnerMakesASpoiledEventWholeForAProcessThatOpensItAfter) {
  testing::TempRoot root;
  auto owner = Event::Create("Ring", Event::Reset::kAuto);
  ASSERT_TRUE(owner);
  SpoilFile(GetParam(), "event", "Ring");
  owner->Pulse();
  EXPECT_EQ(Event::Open("Ring"), nullptr);
  EXPECT_EQ(owner->RestoreIfCut(), CutRepair::kRestored);
  auto later = Event::Open("Ring");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->Wait(0), WaitResult::kTimedOut) << "made whole as it was made: reset";
  owner->Set();
  EXPECT_EQ(later->Wait(0), WaitResult::kSignaled);
}

INSTANTIATE_TEST_SUITE_P(Objects, PlatformObjectRestoreTest, ::testing::ValuesIn(kSpoils),
                         [](const ::testing::TestParamInfo<Spoil>& info) {
                           return std::string(info.param.how);
                         });

// A mend that cannot be written (here the file size limit stops it) fails, leaves the
// object refused, and is made at a later look once it can be.
TEST(PlatformObjectRestore, AMendThatCannotBeWrittenFailsAndIsMadeAtALaterLook) {
  testing::TempRoot root;
  const int code = test::WaitChild(test::ForkChild([] {
    auto owner = Semaphore::Create("Token", 1, 1);
    if (!owner || Cut("sem", "Token") != 0) return 1;
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const rlimit before = limit;
    limit.rlim_cur = 16;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    if (owner->RestoreIfCut() != CutRepair::kFailed) return 3;
    if (Semaphore::Open("Token") != nullptr) return 4;
    if (::setrlimit(RLIMIT_FSIZE, &before) != 0) return 2;
    if (owner->RestoreIfCut() != CutRepair::kRestored) return 5;
    auto later = Semaphore::Open("Token");
    return later && later->Wait(0) == WaitResult::kSignaled && owner->Count() == 0 ? 0 : 6;
  }));
  EXPECT_EQ(code, 0) << "2: no limit to set; 3: the mend did not fail; 4: a part-mended cell "
                        "opened; 5, 6: not mended once it could be";
}

// The owner's view of a block it uses through its mapping is written back into the
// file: what it wrote while the file was cut short is kept. (A block carries no mark,
// so one cut and grown back as zeros is only new contents, shared as they are.)
TEST(PlatformSharedBlockTest, TheOwnerWritesItsViewOfABlockCutShortBackAndSharesItAgain) {
  for (const off_t cut_to : {0, 12}) {
    SCOPED_TRACE("cut to " + std::to_string(cut_to));
    testing::TempRoot root;
    auto owner = SharedBlock::Create("Table", 8192);
    auto earlier = SharedBlock::Open("Table");
    ASSERT_TRUE(owner && earlier);
    owner->data()[3] = 3;
    ASSERT_EQ(::truncate(ObjectPath("shm", "Table").c_str(), cut_to), 0);
    owner->data()[5000] = 50;    // written while cut short
    earlier->data()[6000] = 60;  // lost: the owner's view wins
    EXPECT_FALSE(earlier->Rejoin()) << "nothing to rejoin while the file is short";

    EXPECT_EQ(owner->RestoreIfCut(), CutRepair::kRestored);
    EXPECT_EQ(owner->RestoreIfCut(), CutRepair::kWhole);
    EXPECT_EQ(owner->FileSize(), 8192u);
    auto later = SharedBlock::Open("Table");
    ASSERT_TRUE(later);
    ASSERT_EQ(later->size(), 8192u);
    EXPECT_EQ(later->data()[3], cut_to > 3 ? 3 : 0);
    EXPECT_EQ(later->data()[5000], 50);
    EXPECT_EQ(later->data()[6000], 0);
    owner->data()[7000] = 70;
    EXPECT_EQ(later->data()[7000], 70) << "the owner's view is shared again";
    EXPECT_TRUE(earlier->Rejoin());
    EXPECT_EQ(earlier->data()[7000], 70);
    earlier->data()[7001] = 71;
    EXPECT_EQ(owner->data()[7001], 71);
  }
}


TEST(PlatformSharedBlockTest, BytesWrittenByAnotherProcessAreSeen) {
  testing::TempRoot root;
  auto block = SharedBlock::Create("cross", 4096);
  ASSERT_TRUE(block);
  pid_t child = test::ForkChild([] {
    auto mine = SharedBlock::Open("cross");
    if (!mine || mine->size() != 4096) return 1;
    mine->data()[0] = 'z';
    mine->data()[4095] = 'k';
    return 0;
  });
  ASSERT_EQ(test::WaitChild(child), 0);
  EXPECT_EQ(block->data()[0], 'z');
  EXPECT_EQ(block->data()[4095], 'k');
}

// A block that another process holds mapped (opened, or grown, through Create) is
// created or opened again at once: nothing waits for that process to let it go, so a
// program that keeps a block mapped for its whole life never stalls the next one.
TEST(PlatformSharedBlockTest, ABlockHeldMappedByAnotherProcessIsOpenedWithoutWaiting) {
  testing::TempRoot root;
  auto first = SharedBlock::Create("held", 64);
  ASSERT_TRUE(first);
  const struct {
    const char* how;
    size_t holder_size;  // what the holder asks for: equal, or more (it grows the block)
  } cases[] = {{"opened", 64}, {"grown", 4096}};
  for (const auto& c : cases) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The holder maps the existing block through Create and keeps it mapped.
    pid_t holder = test::ForkChild([&] {
      ::close(ready[0]);
      auto mine = SharedBlock::Create("held", c.holder_size);
      if (!mine) return 1;
      char one = 1;
      if (::write(ready[1], &one, 1) != 1) return 1;
      ::pause();
      return 0;
    });
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << c.how;
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1) << c.how;
    ::close(ready[0]);

    // Another process creates (and grows) and opens it meanwhile, within a bound.
    pid_t other = test::ForkChild([&] {
      auto again = SharedBlock::Create("held", 8192);
      auto opened = SharedBlock::Open("held");
      return again && opened && again->size() == 8192 && opened->size() == 8192 ? 0 : 1;
    });
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    while ((done = ::waitpid(other, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
      ::usleep(5000);
    }
    if (done == 0) {
      ::kill(other, SIGKILL);
      ::waitpid(other, &status, 0);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_NE(done, 0) << "creating a block " << c.how << " by another process waited for it";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.how;
    SharedBlock::Remove("held");
    first = SharedBlock::Create("held", 64);
    ASSERT_TRUE(first);
  }
}

}  // namespace
}  // namespace vmr::platform
