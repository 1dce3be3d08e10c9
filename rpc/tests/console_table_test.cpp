#include "rpc/server/console_table.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/machine_root.h"
#include "rpc/server/command_server.h"
#include "rpc/server/notify_list_file.h"
#include "rpc/server/password_file.h"
#include "rpc/tests/rpc_test_support.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::Caller;
using test::Console;
using test::Name;

class RpcConsoleTable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = root_.path().string() + "/service/";
    std::filesystem::create_directories(dir_);
    uint32_t status = 0;
    table_ = ConsoleTable::Create(&status);
    ASSERT_TRUE(table_) << std::hex << status;
  }

  size_t ActiveCount() const {
    size_t n = 0;
    for (size_t i = 0; i < kConsoleEntries; ++i) n += table_->ActiveEntry(i)[kEntryName] != 0;
    return n;
  }

  // The host the event sender reads from entry `index`; "(none)" where it may not send.
  std::string TargetHost(size_t index) {
    bool usable = false;
    EventTarget target;
    EXPECT_EQ(table_->ReadTarget(index, &usable, &target), 0u);
    return usable ? target.host : "(none)";
  }

  std::filesystem::path ListPath() const { return dir_ + kListFileName; }
  uintmax_t ListSize() const { return std::filesystem::file_size(ListPath()); }

  // A session with write access on a fresh command server over this table.
  CallerSession Superuser(CommandServer& server) {
    WireConsole console;
    console.text = Console("admin");
    platform::StoreText(console.raw_address.data(), console.raw_address.size(), "admin");
    CallerSession caller = Caller("srv", 1);
    EXPECT_TRUE(WritePasswordFile(PasswordFilePath(dir_), "pw"));
    uint32_t key = 0;
    EXPECT_EQ(server.Logon(caller, test::Login("SUPERUSER", "pw", 0), 0, console, &key), 0u);
    caller.key = key;
    return caller;
  }

  vmr::testing::TempRoot root_;
  std::string dir_;
  std::unique_ptr<ConsoleTable> table_;
};

TEST_F(RpcConsoleTable, BlockLayout) {
  auto block = platform::SharedBlock::Open(kConsoleBlockName);
  ASSERT_TRUE(block);
  EXPECT_GE(block->size(), 65604u);
  uint32_t last = 0;
  ASSERT_EQ(table_->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
  ASSERT_EQ(table_->SetLastEvent(0x01020304), 0u);
  EXPECT_EQ(platform::LoadText(block->data() + kAddrAddress, 64), "10.1.1.1");
  EXPECT_EQ(platform::LoadText(block->data() + kAddrTransport, 8), "TCP");
  EXPECT_EQ(platform::LoadText(block->data() + 136, 64), "srv");
  EXPECT_EQ(platform::LoadU32(block->data() + 65600), 0x01020304u);
}

TEST_F(RpcConsoleTable, AnnouncingTwiceKeepsOneEntry) {
  uint32_t last = 1;
  ASSERT_EQ(table_->SetLastEvent(41), 0u);
  EXPECT_EQ(table_->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
  EXPECT_EQ(last, 41u);
  EXPECT_EQ(table_->AddActive(Console("10.1.1.1"), Name("SRV"), &last), 0u);
  EXPECT_EQ(ActiveCount(), 1u);
  // Another server name is another entry.
  EXPECT_EQ(table_->AddActive(Console("10.1.1.1"), Name("other"), &last), 0u);
  EXPECT_EQ(ActiveCount(), 2u);
}

TEST_F(RpcConsoleTable, TheHundredSixtyFifthConsoleFindsNoRoom) {
  uint32_t last = 0;
  for (size_t i = 0; i < kConsoleEntries; ++i) {
    ASSERT_EQ(table_->AddActive(Console("host" + std::to_string(i)), Name("srv"), &last), 0u);
  }
  EXPECT_EQ(table_->AddActive(Console("one-more"), Name("srv"), &last), kStatusActiveTableFull);
  ASSERT_EQ(table_->RemoveActive(Console("host7"), Name("srv")), 0u);
  EXPECT_EQ(table_->AddActive(Console("one-more"), Name("srv"), &last), 0u);
}

TEST_F(RpcConsoleTable, MatchingByHostNameWhenTheAddressIsEmpty) {
  uint32_t last = 0;
  ASSERT_EQ(table_->AddActive(Console("", "Station1"), Name("srv"), &last), 0u);
  EXPECT_EQ(table_->AddActive(Console("", "STATION1"), Name("srv"), &last), 0u);
  EXPECT_EQ(ActiveCount(), 1u);
  EXPECT_EQ(table_->RemoveActive(Console("", "station1", "tcp"), Name("srv")), 0u);
  EXPECT_EQ(ActiveCount(), 0u);
  EXPECT_EQ(table_->AddActive(Console("", ""), Name("srv"), &last), kStatusAddressEmpty);
  EXPECT_EQ(table_->RemoveActive(Console("nowhere"), Name("srv")), 0u);
}

TEST_F(RpcConsoleTable, TargetsForTheEventSender) {
  uint32_t last = 0;
  ASSERT_EQ(table_->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
  ASSERT_EQ(table_->AddActive(Console("", "station"), Name("srv"), &last), 0u);
  EXPECT_EQ(TargetHost(0), "10.1.1.1");
  EXPECT_EQ(TargetHost(1), "station");
  EXPECT_EQ(TargetHost(2), "(none)");

  // The command server reuses entry 1 after it was read: the drop leaves it alone.
  bool usable = false;
  EventTarget target;
  ASSERT_EQ(table_->ReadTarget(1, &usable, &target), 0u);
  ASSERT_EQ(table_->RemoveActive(Console("", "station"), Name("srv")), 0u);
  ASSERT_EQ(table_->AddActive(Console("10.9.9.9"), Name("srv"), &last), 0u);
  ASSERT_EQ(table_->DropTarget(target), 0u);
  EXPECT_EQ(ActiveCount(), 2u);
  ASSERT_EQ(table_->ReadTarget(0, &usable, &target), 0u);
  ASSERT_EQ(table_->DropTarget(target), 0u);
  EXPECT_EQ(ActiveCount(), 1u);
}

TEST_F(RpcConsoleTable, EventSenderOpensWhatTheServerCreated) {
  uint32_t status = 0;
  auto other = ConsoleTable::Open(&status);
  ASSERT_TRUE(other);
  uint32_t last = 0;
  ASSERT_EQ(table_->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
  bool usable = false;
  EventTarget target;
  ASSERT_EQ(other->ReadTarget(0, &usable, &target), 0u);
  EXPECT_TRUE(usable);
}

// A restarted command server finds the block its predecessor left, written by anyone
// with the machine root: it keeps the sound consoles where they were, clears the
// damaged entries, and keeps the last event number.
TEST_F(RpcConsoleTable, ARestartKeepsTheSoundConsolesAndClearsTheDamagedOnes) {
  uint32_t last = 0;
  ASSERT_EQ(table_->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
  ASSERT_EQ(table_->AddActive(Console("", "station"), Name("other"), &last), 0u);
  ASSERT_EQ(table_->SetLastEvent(77), 0u);
  auto block = platform::SharedBlock::Open(kConsoleBlockName);
  ASSERT_TRUE(block);
  const struct {
    const char* what;
    size_t offset;  // into an entry
    size_t length;
    uint8_t byte;
    bool named;  // counted as a console dropped
  } damages[] = {
      {"a name without its end", kEntryName, kEntryNameSize, 'n', true},
      {"an address without its end", kAddrAddress, kAddrTextSize, '1', true},
      {"a host with a control character", kAddrHost, 1, '\n', true},
      {"a transport without its end", kAddrTransport, kAddrTransportSize, 'T', true},
      {"neither address nor host", kAddrAddress, 1, 0, true},
      {"no name, bytes behind it", kEntryName, 1, 0, false},
  };
  size_t entry = 10;
  for (const auto& d : damages) {
    uint8_t* e = block->data() + entry++ * kNotifyEntrySize;
    Console("10.2.2.2").ToBytes(e);
    platform::StoreText(e + kEntryName, kEntryNameSize, "srv");
    std::memset(e + d.offset, d.byte, d.length);
  }
  std::memset(block->data() + kBlkNotify, 'x', kNotifyEntrySize);

  table_.reset();
  uint32_t status = 1;
  size_t dropped = 0;
  table_ = ConsoleTable::Create(&status, &dropped);
  ASSERT_TRUE(table_) << std::hex << status;
  EXPECT_EQ(dropped, 5u);
  EXPECT_EQ(ActiveCount(), 2u);
  for (size_t i = 10; i < entry; ++i) {
    const uint8_t* e = table_->ActiveEntry(i);
    EXPECT_TRUE(std::all_of(e, e + kNotifyEntrySize, [](uint8_t b) { return b == 0; }))
        << damages[i - 10].what;
  }
  EXPECT_EQ(TargetHost(0), "10.1.1.1");
  EXPECT_EQ(TargetHost(1), "station");
  EXPECT_EQ(table_->LastEvent(), 77u);
  EXPECT_FALSE(table_->NotifyEntryPresent(0));
  // Announcing a kept console again still keeps one entry.
  ASSERT_EQ(table_->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
  EXPECT_EQ(last, 77u);
  EXPECT_EQ(ActiveCount(), 2u);
}

// A member of the machine's group cuts the table and its semaphore short. The command
// server notices at its next look or its next use of the table, puts back the consoles
// it had listed, says what it did, and the table is shared again: with an event
// sender that opens it afterwards and with the one that had it open (and read it while
// it was cut short).
TEST(RpcConsoleTableCut, ATableCutShortIsMadeWholeAgainWithItsConsolesAndSharedAgain) {
  const struct {
    const char* notices;
    std::function<void(ConsoleTable&)> notice;
  } ways[] = {
      {"at its next look", [](ConsoleTable& t) { t.Mend(); }},
      {"at its next use",
       [](ConsoleTable& t) {
         uint32_t last = 0;
         EXPECT_EQ(t.AddActive(Console("10.3.3.3"), Name("late"), &last), 0u);
         EXPECT_EQ(last, 5u);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.notices);
    vmr::testing::TempRoot root;
    uint32_t status = 0;
    auto server = ConsoleTable::Create(&status);
    ASSERT_TRUE(server);
    uint32_t last = 0;
    ASSERT_EQ(server->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
    ASSERT_EQ(server->SetLastEvent(5), 0u);
    auto sender = ConsoleTable::Open(&status);
    ASSERT_TRUE(sender);
    for (const auto& [kind, name] : {std::pair{"shm", kConsoleBlockName},
                                     std::pair{"sem", kConsoleSemaphoreName}}) {
      ASSERT_EQ(::truncate(platform::ObjectPath(kind, name).c_str(), 0), 0);
    }
    EXPECT_EQ(sender->LastEvent(), 0u) << "read while cut short";
    EXPECT_EQ(ConsoleTable::Open(&status), nullptr);

    way.notice(*server);
    const std::vector<std::string> said = server->TakeMends();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find(std::string("\"") + kConsoleSemaphoreName + "\" was cut short"),
              std::string::npos) << said[0];
    EXPECT_NE(said[1].find(std::string("\"") + kConsoleBlockName + "\" was cut short"),
              std::string::npos) << said[1];
    server->Mend();
    EXPECT_TRUE(server->TakeMends().empty()) << "said once";

    auto later = ConsoleTable::Open(&status);
    ASSERT_TRUE(later) << std::hex << status;
    bool usable = false;
    EventTarget target;
    ASSERT_EQ(later->ReadTarget(0, &usable, &target), 0u);
    EXPECT_TRUE(usable && target.host == "10.1.1.1") << "the listed console was put back";
    EXPECT_EQ(later->LastEvent(), 5u);
    ASSERT_EQ(server->AddActive(Console("10.4.4.4"), Name("new"), &last), 0u);
    ASSERT_EQ(sender->ReadTarget(0, &usable, &target), 0u);
    EXPECT_EQ(sender->LastEvent(), 5u) << "the earlier event sender shares the table again";
    ASSERT_EQ(sender->SetLastEvent(6), 0u);
    EXPECT_EQ(later->LastEvent(), 6u);
  }
}

// What the event sender wrote since the command server last used the table survives a
// cut: a console it dropped in the part the file still holds stays dropped, and the last
// event it set before the server's last look does not go backwards.
TEST(RpcConsoleTableCut, AMendKeepsWhatTheEventSenderWroteSince) {
  vmr::testing::TempRoot root;
  uint32_t status = 0;
  auto server = ConsoleTable::Create(&status);
  ASSERT_TRUE(server);
  uint32_t last = 0;
  ASSERT_EQ(server->AddActive(Console("10.1.1.1"), Name("gone"), &last), 0u);
  ASSERT_EQ(server->AddActive(Console("10.2.2.2"), Name("kept"), &last), 0u);
  auto sender = ConsoleTable::Open(&status);
  ASSERT_TRUE(sender);
  ASSERT_EQ(sender->SetLastEvent(9), 0u);
  server->Mend();  // a look while the table is whole
  bool usable = false;
  EventTarget target;
  ASSERT_EQ(sender->ReadTarget(0, &usable, &target), 0u);
  ASSERT_TRUE(usable);
  ASSERT_EQ(sender->DropTarget(target), 0u);
  // Cut past the consoles, before the last event.
  ASSERT_EQ(::truncate(platform::ObjectPath("shm", kConsoleBlockName).c_str(), 4096), 0);
  server->Mend();
  ASSERT_EQ(server->TakeMends().size(), 1u);
  auto later = ConsoleTable::Open(&status);
  ASSERT_TRUE(later);
  ASSERT_EQ(later->ReadTarget(0, &usable, &target), 0u);
  EXPECT_FALSE(usable) << "the dropped console came back";
  ASSERT_EQ(later->ReadTarget(1, &usable, &target), 0u);
  EXPECT_TRUE(usable && target.host == "10.2.2.2");
  EXPECT_EQ(later->LastEvent(), 9u) << "the last event went backwards";
}

// A second command server of the same root standing by is not the table's owner: its
// look leaves a cut table to the one that serves, which mends it from its own copy.
TEST(RpcConsoleTableCut, OnlyTheServingCommandServerMendsTheTable) {
  vmr::testing::TempRoot root;
  uint32_t status = 0;
  auto serving = ConsoleTable::Create(&status);
  ASSERT_TRUE(serving);
  uint32_t last = 0;
  ASSERT_EQ(serving->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
  auto standing_by = ConsoleTable::Create(&status);
  ASSERT_TRUE(standing_by);
  standing_by->SetOwner(false);
  ASSERT_EQ(serving->SetLastEvent(3), 0u);
  serving->Mend();
  const auto block = platform::ObjectPath("shm", kConsoleBlockName);
  ASSERT_EQ(::truncate(block.c_str(), 4096), 0);
  standing_by->Mend();
  EXPECT_TRUE(standing_by->TakeMends().empty());
  EXPECT_LT(std::filesystem::file_size(block), kConsoleBlockSize) << "the one standing by mended it";
  serving->Mend();
  EXPECT_EQ(serving->TakeMends().size(), 1u);
  auto sender = ConsoleTable::Open(&status);
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->LastEvent(), 3u);
}

// Another process renames the table and its semaphore away (and may put files of its
// own under their names): the command server's next look puts its own back under the
// names, says so, and an event sender that opens them then shares the table the server
// keeps.
TEST(RpcConsoleTableCut, ATableRenamedAwayIsPutBackUnderItsName) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> take;
  } ways[] = {
      {"renamed away", [](const std::filesystem::path& p) { std::filesystem::rename(p, p.string() + ".away"); }},
      {"renamed away, another file put there",
       [](const std::filesystem::path& p) {
         std::filesystem::rename(p, p.string() + ".away");
         std::ofstream(p) << std::string(70000, 'x');
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    vmr::testing::TempRoot root;
    uint32_t status = 0;
    auto server = ConsoleTable::Create(&status);
    ASSERT_TRUE(server);
    uint32_t last = 0;
    ASSERT_EQ(server->AddActive(Console("10.1.1.1"), Name("srv"), &last), 0u);
    for (const auto& [kind, name] : {std::pair{"shm", kConsoleBlockName},
                                     std::pair{"sem", kConsoleSemaphoreName}}) {
      way.take(platform::ObjectPath(kind, name));
    }
    server->Mend();
    const std::vector<std::string> said = server->TakeMends();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("put back under its name"), std::string::npos) << said[1];
    auto sender = ConsoleTable::Open(&status);
    ASSERT_TRUE(sender) << std::hex << status;
    bool usable = false;
    EventTarget target;
    ASSERT_EQ(sender->ReadTarget(0, &usable, &target), 0u);
    EXPECT_TRUE(usable && target.host == "10.1.1.1");
    ASSERT_EQ(sender->SetLastEvent(12), 0u);
    EXPECT_EQ(server->LastEvent(), 12u) << "the sender does not share the server's table";
    server->Mend();
    EXPECT_TRUE(server->TakeMends().empty());
  }
}

TEST(RpcConsoleTableOpen, WithoutTheCommandServerNothingOpens) {
  vmr::testing::TempRoot root;
  uint32_t status = 0;
  EXPECT_EQ(ConsoleTable::Open(&status), nullptr);
  EXPECT_EQ(status, kStatusBlockNotOpened);
}

TEST_F(RpcConsoleTable, NotificationListKeepsAHundredSixtyFourEntries) {
  NotifyListFile list(dir_);
  for (size_t i = 0; i < kConsoleEntries; ++i) {
    ASSERT_EQ(list.Append(Console("10.0.0." + std::to_string(i)), Name("srv")), 0u) << i;
  }
  EXPECT_EQ(ListSize(), kConsoleEntries * kNotifyEntrySize);
  EXPECT_EQ(list.Append(Console("10.0.1.1"), Name("srv")), kStatusListFull);
  // A console already listed is no error even then.
  EXPECT_EQ(list.Append(Console("10.0.0.3"), Name("srv")), 0u);
  std::vector<NotifyEntryBytes> records;
  ASSERT_EQ(list.Load(&records), 0u);
  EXPECT_EQ(records.size(), kConsoleEntries);
  EXPECT_EQ(ConsoleAddr::FromBytes(records[163].data()).address, "10.0.0.163");
}

TEST_F(RpcConsoleTable, ListFileEdits) {
  NotifyListFile list(dir_);
  std::vector<NotifyEntryBytes> records;
  EXPECT_EQ(list.Load(&records), kStatusListFileOpen);
  EXPECT_EQ(list.Remove(Console("a")), kStatusListFileOpen);
  EXPECT_EQ(list.Append(Console(""), Name("srv")), kStatusAddressEmpty);
  EXPECT_FALSE(std::filesystem::exists(ListPath()));

  ASSERT_EQ(list.Append(Console("a"), Name("srv")), 0u);
  ASSERT_EQ(list.Append(Console("", "b-host"), Name("srv")), 0u);
  ASSERT_EQ(list.Append(Console("A"), Name("srv")), 0u);  // the same console
  ASSERT_EQ(list.Append(Console("c", "", "SPX"), Name("srv")), 0u);
  ASSERT_EQ(list.Load(&records), 0u);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(EntryName(records[0].data()), "srv");

  // Removing what is not there leaves the file as it was.
  const uintmax_t before = ListSize();
  EXPECT_EQ(list.Remove(Console("c")), 0u);  // transport differs
  EXPECT_EQ(ListSize(), before);
  EXPECT_EQ(list.Remove(Console("", "B-HOST")), 0u);
  ASSERT_EQ(list.Load(&records), 0u);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(ConsoleAddr::FromBytes(records[1].data()).transport, "SPX");
  EXPECT_FALSE(std::filesystem::exists(dir_ + kListTempName));
}

// Two writers change the list at once (two processes, as two command servers of one
// root would): every console each of them added is in the file afterwards.
TEST_F(RpcConsoleTable, TwoWritersAtOnceLoseNoChange) {
  constexpr int kEach = 40;
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      NotifyListFile list(dir_);
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string address = "10." + std::to_string(w) + ".0." + std::to_string(i);
        if (list.Append(Console(address), Name("srv")) != 0u) ++failed;
      }
      _exit(failed == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer was refused";
  }
  std::vector<NotifyEntryBytes> records;
  ASSERT_EQ(NotifyListFile(dir_).Load(&records), 0u);
  EXPECT_EQ(records.size(), 2u * kEach);
}

TEST_F(RpcConsoleTable, ServerEnumeratesTheListInFileOrder) {
  test::FakeService service;
  CommandServer server(table_.get(), &service, dir_);
  CallerSession admin = Superuser(server);
  for (const char* a : {"x1", "x2", "x3"}) {
    ASSERT_EQ(server.NotifyAddEntry(admin, Console(a)), 0u);
  }
  std::vector<std::string> seen;
  int32_t index = 0;
  for (int guard = 0; guard < 10 && index >= 0; ++guard) {
    int32_t next = 0;
    ConsoleAddr console;
    ASSERT_EQ(server.GetNextNotifyEntry(admin, index, &next, &console), 0u);
    if (next >= 0) seen.push_back(console.address);
    index = next;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"x1", "x2", "x3"}));
  ASSERT_EQ(server.NotifyRemoveEntry(admin, Console("x2")), 0u);
  int32_t next = 0;
  ConsoleAddr console;
  ASSERT_EQ(server.GetNextNotifyEntry(admin, 1, &next, &console), 0u);
  EXPECT_EQ(console.address, "x3");
  ASSERT_EQ(server.GetNextNotifyEntry(admin, 2, &next, &console), 0u);
  EXPECT_EQ(next, -1);
  ASSERT_EQ(server.GetNextNotifyEntry(admin, -5, &next, &console), 0u);
  EXPECT_EQ(next, -1);
  ASSERT_EQ(server.GetNextNotifyEntry(admin, std::nullopt, &next, &console), 0u);
  EXPECT_EQ(next, -1);

  // Without a session the list is neither read nor changed.
  EXPECT_EQ(server.GetNextNotifyEntry(Caller("srv", 99, 1), 0, &next, &console),
            kStatusSessionUnknown);
  EXPECT_EQ(server.NotifyAddEntry(Caller("srv", 99, 1), Console("x9")), kStatusSessionUnknown);
}

TEST_F(RpcConsoleTable, ServerLoadsTheListFileAtStart) {
  NotifyListFile list(dir_);
  ASSERT_EQ(list.Append(Console("early"), Name("srv")), 0u);
  test::FakeService service;
  CommandServer server(table_.get(), &service, dir_);
  ASSERT_EQ(server.LoadNotifyList(), 0u);
  EXPECT_TRUE(table_->NotifyEntryPresent(0));
  EXPECT_EQ(table_->NotifyEntryAddress(0).address, "early");
  EXPECT_FALSE(table_->NotifyEntryPresent(1));
}

}  // namespace
}  // namespace vmr::rpc
