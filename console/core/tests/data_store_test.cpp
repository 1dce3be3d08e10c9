/*
 * Tests the console data store through the StoreTest fixture, which opens theDataStore before each
 * test. The first group covers its element dictionaries: find, ordered walks, notifying Perform,
 * adding and removing servers, the busy flag, and queries over linked trees. The second group
 * covers its two files, the server list VMR.DAT and the defaults file vmr.dfl. File tests call
 * CloseStore and OpenStore to see what reaches disk and what a load makes of it. fake_ scripts the
 * API's answers and records the calls made to it, and open_status_ holds the status of the last
 * open.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "console/core/files/server_list_file.h"
#include "console/core/model/notification_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/tests/store_fixture.h"
#include "platform/persist/record_file.h"
#include "testing/damaged_file.h"

namespace vmr::console::testing {
namespace {

using persist::RecordFile;

class ConsoleDictionaryTest : public StoreTest {};

// Find copies a match into the probe; with no match the probe's key ends up null, and Query
// answers nullptr.
TEST_F(ConsoleDictionaryTest, FindOfAnAbsentKeyReportsFailureThroughTheCopy) {
  RArrayElement probe;
  probe.SetKey(RElementKey(1, 5));
  theDataStore->Perform(kTypeArray, kOpFind, &probe);
  EXPECT_TRUE(probe.Key().IsNull());
  EXPECT_EQ(theDataStore->Query(kTypeArray, kOpFind, RElementKey(1, 5), 0, nullptr, 0), nullptr);
}

TEST_F(ConsoleDictionaryTest, NextWalksInKeyOrder) {
  auto& arrays = *theDataStore->Dictionary(kTypeArray);
  for (int n : {7, 3, 5}) {
    RArrayElement a;
    a.SetKey(RElementKey(1, n));
    arrays.Insert(a);
  }
  // A default key starts the walk before the first element, and Next moves the key forward in
  // place.
  RElementKey key;
  std::vector<int> seen;
  while (arrays.Next(key)) seen.push_back(key.Element());
  EXPECT_EQ(seen, (std::vector<int>{3, 5, 7}));
  RElementKey last(1, 7);
  // Next from the last key answers nullptr.
  EXPECT_EQ(arrays.Next(last), nullptr);
}

TEST_F(ConsoleDictionaryTest, PerformNotifiesUnlessQuietAndElementState101IsNotCopiedBack) {
  Recorder r;
  auto& arrays = *theDataStore->Dictionary(kTypeArray);
  arrays.Attach(&r);
  RArrayElement a;
  a.SetKey(RElementKey(1, 4));
  EXPECT_EQ(theDataStore->Perform(kTypeArray, kOpInsert, &a), 1);
  EXPECT_EQ(r.Count(kOpInsert), 1);
  // The quiet flag goes in the top byte of the operation code, and a quiet find sends no notice,
  // so the recorder still holds only the insert.
  EXPECT_EQ(arrays.Perform((kQuietOpFlag << 24) | kOpFind, &a), 0);
  EXPECT_EQ(r.seen.size(), 1u);
  RArrayElement marked;
  marked.SetKey(RElementKey(1, 4));
  // A caller whose element is in state kServerAddFailed gets 0 and keeps that state; the stored
  // element's state is not copied over it.
  marked.SetState(kServerAddFailed);
  EXPECT_EQ(theDataStore->Perform(kTypeArray, kOpFind, &marked), 0);
  EXPECT_EQ(marked.State(), kServerAddFailed);
  arrays.Detach(&r);
}

TEST_F(ConsoleDictionaryTest, ServersGetFreshKeysAndNamesAreUniqueWithoutCase) {
  fake_.physical = {{1, 1}};
  RSystemElement a;
  a.SetName("Alpha");
  EXPECT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &a), 1);
  // The first server gets system number 1, element 1.
  EXPECT_EQ(a.Key(), RElementKey(1, 1));
  RSystemElement b;
  b.SetName("ALPHA");
  // Names are compared without regard to case, so ALPHA is refused and its caller is marked
  // kServerAddFailed.
  EXPECT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &b), 0);
  EXPECT_EQ(b.State(), kServerAddFailed);
  EXPECT_EQ(Systems().Count(), 1u);
  RSystemElement c;
  c.SetName("beta");
  theDataStore->Perform(kTypeSystem, kOpAddServer, &c);
  // The next server gets a fresh system number, 2, and can be found by name in any case.
  EXPECT_EQ(c.Key(), RElementKey(2, 1));
  EXPECT_EQ(Systems().FindByName("BETA")->Key(), RElementKey(2, 1));
}

TEST_F(ConsoleDictionaryTest, AServerThatCannotBeCheckedIsNotAdded) {
  // A failing time-stamp call fails the check made while adding, so nothing is kept.
  fake_.status_of["vxmGetTimeStamp"] = 0x40001;
  RSystemElement a;
  a.SetName("gamma");
  EXPECT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &a), 0);
  EXPECT_EQ(a.State(), kServerAddFailed);
  EXPECT_EQ(Systems().Count(), 0u);
}

TEST_F(ConsoleDictionaryTest, RemovingAServerDuringAServerCallOnlyMarksTheCaller) {
  RSystemElement* s = List("alpha");
  RSystemElement copy;
  copy.CopyFrom(*s);
  theDataStore->BeginServerCall();
  // While a server call is under way, removal only marks the caller's copy; the server itself goes
  // only on a removal made after EndServerCall.
  theDataStore->Perform(kTypeSystem, kOpRemoveServer, &copy);
  EXPECT_EQ(copy.State(), kServerAddFailed);
  EXPECT_EQ(Systems().Count(), 1u);
  theDataStore->EndServerCall();
  RSystemElement again;
  again.CopyFrom(*Systems().FindByName("alpha"));
  theDataStore->Perform(kTypeSystem, kOpRemoveServer, &again);
  EXPECT_EQ(Systems().Count(), 0u);
}

TEST_F(ConsoleDictionaryTest, BusyFlagIsAFlagNotACounter) {
  Systems().Attach(&recorder_);
  theDataStore->BeginServerCall();
  theDataStore->BeginServerCall();
  // Two begins and one end leave the flag clear, yet each begin and each end is still sent to the
  // attached recorder.
  theDataStore->EndServerCall();
  EXPECT_FALSE(theDataStore->Busy());
  EXPECT_EQ(recorder_.Count(kNoteServerCallBegins), 2);
  EXPECT_EQ(recorder_.Count(kNoteServerCallEnds), 1);
}

TEST_F(ConsoleDictionaryTest, SubmitCommandToAnUnknownServerCallsNothing) {
  uint32_t stamp = 0;
  // Server 9 is not listed, so SubmitCommand answers false before any API call is made.
  EXPECT_FALSE(theDataStore->SubmitCommand(RElementKey(9, 1), 45, stamp));
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(ConsoleDictionaryTest, QueryWalksLinksAndScansAServersArrays) {
  RSystemElement* s = List("alpha");
  auto& arrays = *theDataStore->Dictionary(kTypeArray);
  auto& groups = *theDataStore->Dictionary(kTypeArrayGroup);
  RArrayGroupElement g;
  g.SetKey(RElementKey(1, 30));
  groups.Insert(g);
  s->AddLink(kTypeArrayGroup, g.Key());
  for (int n : {31, 32}) {
    RArrayElement a;
    a.SetKey(RElementKey(1, n));
    arrays.Insert(a);
    groups.Find(g.Key())->AddLink(kTypeArray, a.Key());
  }
  // The stray array is in the dictionary but is linked from no group, so the scan must pass it
  // over.
  RArrayElement stray;  // an array of no server's tree
  stray.SetKey(RElementKey(1, 40));
  arrays.Insert(stray);

  int32_t cursor = 0;
  std::vector<int> found;
  // The scan reaches arrays through the server's links, from group 30 to arrays 31 and 32, and
  // leaves the cursor on the element of the last array found.
  while (auto a = theDataStore->Query(kTypeSystem, kOpScanUpward, s->Key(), 0, &cursor, kTypeArray)) {
    found.push_back(a->Key().Element());
  }
  EXPECT_EQ(found, (std::vector<int>{31, 32}));
  EXPECT_EQ(cursor, 32);

  cursor = 0;
  // Walking the group's array children from cursor 0 gives the first linked array, 31, and moves
  // the cursor to 1.
  auto child = theDataStore->Query(kTypeArrayGroup, kOpWalkChildren, g.Key(), 1, &cursor, kTypeArray);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Key().Element(), 31);
  EXPECT_EQ(cursor, 1);
  // Walking the parents of array 32 gives the group that links it.
  auto parent = theDataStore->Query(kTypeArray, kOpWalkParents, RElementKey(1, 32), 0, nullptr, 0);
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->Key(), g.Key());
}

// ---- The server-list and defaults files. ----

class ConsoleFilesTest : public StoreTest {};

TEST_F(ConsoleFilesTest, AMissingListIsCreatedEmptyWithDefaultSettings) {
  // With no list file the open still succeeds and writes an empty list, and the settings and ping
  // take the built-in values.
  EXPECT_EQ(open_status_, 0u);
  EXPECT_TRUE(RecordFile::Exists(Path("VMR.DAT")));
  EXPECT_EQ(theDataStore->Settings().severity_mask, -1);
  EXPECT_EQ(theDataStore->Settings().notification, 0u);
  EXPECT_EQ(theDataStore->Settings().password_cache_minutes, 0);
  EXPECT_EQ(theDataStore->Settings().start_hidden, 0u);
  EXPECT_EQ(theDataStore->PingMinutes(), 10);
}

TEST_F(ConsoleFilesTest, ServersAndSettingsSurviveARestart) {
  RSystemElement* s = List("alpha");
  s->SetDescription("rack 3");
  s->SetPassword("hunter2");
  s->SetProxyFlag(0);
  // password_time is not carried over: after the reload the server shows kPasswordExpired.
  s->Flags().password_time = 42;
  theDataStore->Settings().notification = 0x19;
  theDataStore->Settings().password_cache_minutes = -1;
  theDataStore->LoginPrompt().SetName("prompt-name");
  CloseStore();

  struct stat st;
  ASSERT_EQ(::stat(Path("VMR.DAT").c_str(), &st), 0);
  // The list file is written readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto raw = RecordFile::Open(Path("VMR.DAT"));
  std::string bytes(raw->Bytes().begin(), raw->Bytes().end());
  EXPECT_EQ(bytes.find("hunter2"), std::string::npos);  // never a password in clear
  // The defaults file keeps the defaults, not the current settings.
  EXPECT_EQ(std::filesystem::file_size(Path("vmr.dfl")), kDefaultsFileSize);

  OpenStore();
  EXPECT_EQ(open_status_, 0u);
  EXPECT_EQ(theDataStore->Settings().notification, 0x19u);
  EXPECT_EQ(theDataStore->Settings().password_cache_minutes, -1);
  EXPECT_EQ(theDataStore->LoginPrompt().Name(), "prompt-name");
  StoreDefaults defaults;
  ReadDefaultsFile(Path("vmr.dfl"), defaults);
  EXPECT_EQ(defaults.notification, 0u);
  RSystemElement* back = Systems().FindByName("alpha");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Description(), "rack 3");
  EXPECT_EQ(back->ProxyFlag(), 0);
  // Whatever state the server had when saved, it comes back as kServerConnected.
  EXPECT_EQ(back->State(), kServerConnected);
  EXPECT_EQ(back->Flags().password_time, kPasswordExpired);
}

// The list file byte for byte, written out by hand: little-endian values one after
// another, strings as a 32-bit length and their characters, objects as their 16-bit
// class id and their fields.
TEST_F(ConsoleFilesTest, TheListFileHoldsSettingsAndServersInTheirOrder) {
  RSystemElement* s = List("alpha");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Key(), RElementKey(1, 1));
  // The record is filled with a pattern, so any shift or cut in the written record would show in
  // the comparison.
  std::array<uint8_t, 635> record{};
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
  s->SetRecord(record.data(), record.size());
  s->SetDescription("rack 3");
  s->SetPassword("hunter2");
  s->SetTransport(2);
  s->SetProxyFlag(0);
  s->SetState(5);
  theDataStore->Settings().password_cache_minutes = -1;
  theDataStore->SetPingMinutes(7);
  theDataStore->Settings().notification = 0x01020304;
  theDataStore->Settings().severity_mask = 0x0A0B;
  theDataStore->Settings().start_hidden = 1;
  theDataStore->LoginPrompt().SetName("ops");
  CloseStore();

  std::vector<uint8_t> expected;
  auto u16 = [&](uint16_t v) {
    expected.push_back(v & 0xFF);
    expected.push_back(v >> 8);
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) expected.push_back((v >> (8 * i)) & 0xFF);
  };
  auto text = [&](const std::string& t) {
    u32(static_cast<uint32_t>(t.size()));
    expected.insert(expected.end(), t.begin(), t.end());
  };
  auto key = [&](uint32_t system, uint32_t element) {
    u16(0x4001);
    u32(system);
    u32(element);
  };
  u16(4);              // format 4.1
  u16(1);
  u32(0xFFFFFFFF);     // password-cache minutes: -1
  u32(7);              // ping minutes
  u32(0x01020304);     // notification word
  u16(0x0A0B);         // severity mask
  u32(1);              // start hidden
  text("ops");         // the login prompt's name
  u32(1);              // one server
  // Each server is written as the key it is listed under, followed by the element.
  key(1, 1);
  u16(0x4004);         // the server element
  key(1, 1);           // its own key
  u16(1);              // type: system
  u16(5);              // state
  // The raw record is written as it stands, with no length before it.
  expected.insert(expected.end(), record.begin(), record.end());
  text("alpha");
  text("rack 3");
  text("");            // the password is not kept in the file
  u16(2);              // transport: SPX
  u16(0);              // proxy flag

  auto file = RecordFile::Open(Path("VMR.DAT"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Bytes(), expected);
}

TEST_F(ConsoleFilesTest, AShorterListLeavesNoOldTail) {
  // The long list is saved first to measure its size.
  for (int i = 0; i < 5; ++i) List("server-" + std::to_string(i));
  CloseStore();
  auto long_size = std::filesystem::file_size(Path("VMR.DAT"));
  OpenStore();
  while (Systems().Count() > 1) {
    RElementKey key;
    // Next from a null key gives the first server, which is then taken out; the loop ends when one
    // is left.
    Systems().Next(key);
    Systems().TakeOut(key);
  }
  CloseStore();
  // The file must shrink and then reload with exactly one server, so no bytes of the longer list
  // remain after the new one.
  EXPECT_LT(std::filesystem::file_size(Path("VMR.DAT")), long_size);
  OpenStore();
  EXPECT_EQ(open_status_, 0u);
  EXPECT_EQ(Systems().Count(), 1u);
}

TEST_F(ConsoleFilesTest, DamagedFiles) {
  CloseStore();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t status;
    // ping is the value the store reports after the load; 10 is the built-in value, used when none
    // was read or when the value read was 0.
    int32_t ping;
  } cases[] = {
      {"another version", {4, 0, 2, 0}, kStatusBadServerList, 10},
      {"version 3", {3, 0, 1, 0, 5, 0, 0, 0}, kStatusBadServerList, 10},
      {"cut inside the settings", {4, 0, 1, 0, 0, 0, 0, 0, 20, 0, 0, 0}, 0, 20},
      {"ping 0 takes the default", {4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 10},
      {"damaged server part", {4, 0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0,
                               0xff, 0xff, 0xff, 0x7f}, kStatusBadServerList, 3},
  };
  // Each case overwrites the list with its own bytes. No case yields a server, and a list cut
  // inside the settings still loads with status 0, keeping the ping of 20 that was read before the
  // cut.
  for (const auto& c : cases) {
    auto f = RecordFile::Open(Path("VMR.DAT"));
    f->Erase();
    f->WriteBytes(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(f->Flush());
    OpenStore();
    EXPECT_EQ(open_status_, c.status) << c.what;
    EXPECT_EQ(theDataStore->PingMinutes(), c.ping) << c.what;
    EXPECT_EQ(Systems().Count(), 0u) << c.what;
    CloseStore();
  }
  // The test ends with the store open again, as it began.
  OpenStore();
}

TEST_F(ConsoleFilesTest, AListThatCannotBeReadIsKeptAsideBeforeTheNewOneIsWritten) {
  List("alpha");
  CloseStore();
  const auto good = std::filesystem::file_size(Path("VMR.DAT"));
  // The same list under a minor version this console does not know.
  auto set_minor = [&](char minor) {
    std::fstream f(Path("VMR.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    // Byte 2 is the low byte of the minor version, which follows the 16-bit major one.
    f.seekp(2);
    f.put(minor);
  };
  set_minor(7);
  OpenStore();
  EXPECT_EQ(open_status_, kStatusBadServerList);
  EXPECT_EQ(Systems().Count(), 0u);
  CloseStore();
  // The unreadable list is kept, unchanged and at its full size, under the name VMR.DAT.bad.
  ASSERT_TRUE(std::filesystem::exists(Path("VMR.DAT.bad")));
  EXPECT_EQ(std::filesystem::file_size(Path("VMR.DAT.bad")), good);
  // The kept file still holds the server: put its version right and read it.
  std::filesystem::rename(Path("VMR.DAT.bad"), Path("VMR.DAT"));
  set_minor(1);
  OpenStore();
  EXPECT_EQ(open_status_, 0u);
  EXPECT_NE(Systems().FindByName("alpha"), nullptr);
}

// The name under which the n-th damaged copy of `file` is kept (from 1).
std::string KeptName(const std::string& file, int n) {
  // KeptName("x", 1) gives x.bad, and KeptName("x", 3) gives x.bad.3.
  return file + (n == 1 ? ".bad" : ".bad." + std::to_string(n));
}

// Every damaged form of the server list through the store's load: no hang, no server
// taken from a list that was not read whole, and what lay under the name kept aside
// (a kept copy never replaced by the next) before the exit writes a sound list.
TEST_F(ConsoleFilesTest, EveryDamagedFormOfTheListIsKeptAside) {
  List("alpha");
  CloseStore();
  const std::string sound = vmr::testing::FileBytes(Path("VMR.DAT"));
  ASSERT_FALSE(sound.empty());
  int kept = 0;
  std::string first_kept;
  for (const auto& form : vmr::testing::DamagedForms()) {
    SCOPED_TRACE(form.name);
    // MakeDamaged rewrites the list from the sound bytes in the given form.
    vmr::testing::MakeDamaged(Path("VMR.DAT"), form.damage, sound);
    const std::string damaged = vmr::testing::FileBytes(Path("VMR.DAT"));
    OpenStore();
    const bool servers = Systems().FindByName("alpha") != nullptr;
    CloseStore();
    // After every close the list name is a regular file, not a symbolic link, whatever the damage
    // was.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("VMR.DAT"))));
    if (form.damage == vmr::testing::Damage::kEmpty) {
      // An empty list opens with status 0 and is not counted among the kept copies.
      EXPECT_EQ(open_status_, 0u);
      continue;
    }
    if (form.damage == vmr::testing::Damage::kOneByteLong) {
      // The list is read whole; a byte after it is never looked at.
      EXPECT_EQ(open_status_, 0u);
      EXPECT_TRUE(servers);
      continue;
    }
    EXPECT_EQ(open_status_, kStatusBadServerList);
    EXPECT_FALSE(servers);
    // Each damaged list is kept under the next name in turn, so a later copy never replaces an
    // earlier one.
    const std::string name = KeptName(Path("VMR.DAT"), ++kept);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(name))) << name;
    EXPECT_EQ(vmr::testing::FileBytes(name), damaged);
    if (kept == 1) first_kept = damaged;
  }
  // After every form has run, VMR.DAT.bad still holds the bytes of the first damaged list.
  EXPECT_EQ(vmr::testing::FileBytes(Path("VMR.DAT.bad")), first_kept);
  OpenStore();
}

// The defaults file through the store's load: each value that can be read and lies
// where the Preferences sheet can put it is taken, any other gets the built-in one,
// and a damaged file is kept aside before the exit writes the defaults again.
TEST_F(ConsoleFilesTest, DamagedDefaultsGiveBuiltInValuesAndAreKeptAside) {
  CloseStore();
  StoreDefaults set;
  set.severity_mask = 8;
  set.notification = 0x13;
  set.start_hidden = 1;
  set.ping_minutes = 5;
  set.password_cache_minutes = -1;
  ASSERT_TRUE(WriteDefaultsFile(Path("vmr.dfl"), set));
  const std::string sound = vmr::testing::FileBytes(Path("vmr.dfl"));
  const StoreDefaults builtin;
  const auto same = [](const StoreDefaults& a, const StoreDefaults& b) {
    return a.severity_mask == b.severity_mask && a.notification == b.notification &&
           a.start_hidden == b.start_hidden && a.ping_minutes == b.ping_minutes &&
           a.password_cache_minutes == b.password_cache_minutes;
  };
  // Returns the written defaults with one field replaced through a member pointer.
  const auto with = [&](auto field, auto value) {
    StoreDefaults d = set;
    d.*field = value;
    return d;
  };
  struct Case {
    std::string what;
    std::string bytes;              // when no damaged form is used
    vmr::testing::Damage damage;
    StoreDefaults expected;
    bool kept;
  };
  std::vector<Case> cases;
  for (const auto& form : vmr::testing::DamagedForms()) {
    const bool empty = form.damage == vmr::testing::Damage::kEmpty;
    StoreDefaults expected = builtin;
    if (form.damage == vmr::testing::Damage::kOneByteLong) expected = set;
    // All five values are there, zero: only the ping of 0 is out of its range.
    if (form.damage == vmr::testing::Damage::kZeroFilled) expected = {0, 0, 0, 10, 0};
    // Every form but the empty file is expected to be kept aside.
    cases.push_back({form.name, "", form.damage, expected, !empty});
  }
  // Values out of the sheet's ranges, one at a time.
  const auto out_of_range = [&](const std::string& what, size_t offset, const std::string& value,
                                StoreDefaults expected) {
    // The cases patch notification at offset 2, start hidden at 6, ping at 10 and the password
    // cache at 14.
    std::string bytes = sound;
    bytes.replace(offset, value.size(), value);
    // kEmpty here is never used: the bytes are not empty, so the loop writes them with PutFile.
    cases.push_back({what, bytes, vmr::testing::Damage::kEmpty, expected, true});
  };
  out_of_range("ping -1", 10, std::string("\xff\xff\xff\xff", 4),
               with(&StoreDefaults::ping_minutes, builtin.ping_minutes));
  out_of_range("ping 1000", 10, std::string("\xe8\x03\0\0", 4),
               with(&StoreDefaults::ping_minutes, builtin.ping_minutes));
  out_of_range("password cache -2", 14, std::string("\xfe\xff\xff\xff", 4),
               with(&StoreDefaults::password_cache_minutes, builtin.password_cache_minutes));
  out_of_range("start hidden 2", 6, std::string("\x02", 1),
               with(&StoreDefaults::start_hidden, builtin.start_hidden));
  out_of_range("unknown notification bits", 2, std::string("\x00\x01", 2),
               with(&StoreDefaults::notification, builtin.notification));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Old kept copies are removed, so each case's .bad file comes from that case alone.
    for (int n = 1; n <= 9; ++n) std::filesystem::remove_all(KeptName(Path("vmr.dfl"), n));
    if (c.bytes.empty()) {
      vmr::testing::MakeDamaged(Path("vmr.dfl"), c.damage, sound);
    } else {
      vmr::testing::PutFile(Path("vmr.dfl"), c.bytes);
    }
    const std::string damaged = vmr::testing::FileBytes(Path("vmr.dfl"));
    OpenStore();
    EXPECT_TRUE(same(theDataStore->Defaults(), c.expected));
    EXPECT_EQ(theDataStore->PingMinutes(), c.expected.ping_minutes);
    CloseStore();
    const std::string kept = Path("vmr.dfl") + ".bad";
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(kept)), c.kept);
    if (c.kept) {
      EXPECT_EQ(vmr::testing::FileBytes(kept), damaged);
    }
    // After the close the defaults file has been rewritten and holds the expected values.
    StoreDefaults written;
    ReadDefaultsFile(Path("vmr.dfl"), written);
    EXPECT_TRUE(same(written, c.expected));
    // Removing the list makes the next open take its values from the defaults file, not from a
    // saved list.
    std::filesystem::remove(Path("VMR.DAT"));
  }
  OpenStore();
}

TEST_F(ConsoleFilesTest, DefaultsFileSeedsANewList) {
  CloseStore();
  StoreDefaults d;
  d.severity_mask = 8;
  d.notification = 3;
  d.start_hidden = 1;
  d.ping_minutes = 5;
  d.password_cache_minutes = 15;
  ASSERT_TRUE(WriteDefaultsFile(Path("vmr.dfl"), d));
  EXPECT_EQ(std::filesystem::file_size(Path("vmr.dfl")), kDefaultsFileSize);
  // With no list file, the open takes its settings and ping from the defaults file.
  std::filesystem::remove(Path("VMR.DAT"));
  OpenStore();
  EXPECT_EQ(theDataStore->Settings().severity_mask, 8);
  EXPECT_EQ(theDataStore->Settings().notification, 3u);
  EXPECT_EQ(theDataStore->Settings().start_hidden, 1u);
  EXPECT_EQ(theDataStore->PingMinutes(), 5);
  EXPECT_EQ(theDataStore->Settings().password_cache_minutes, 15);
  // An empty defaults file counts as absent.
  CloseStore();
  RecordFile::Open(Path("vmr.dfl"))->Erase();
  { auto f = RecordFile::Open(Path("vmr.dfl")); f->Erase(); f->Flush(); }
  std::filesystem::remove(Path("VMR.DAT"));
  OpenStore();
  EXPECT_EQ(theDataStore->PingMinutes(), 10);
}

TEST_F(ConsoleFilesTest, TheLocalOnlyListHoldsNoServers) {
  CloseStore();
  OpenStore("VMRLOCAL.DAT", true);
  List("local");
  CloseStore();
  // Only the version and the five settings are written: 2+2 for the version, 4 for the password
  // cache, 4 for ping, 4 for notification, 2 for severity and 4 for start hidden. No login prompt,
  // server count or server follows.
  EXPECT_EQ(std::filesystem::file_size(Path("VMRLOCAL.DAT")), 2u + 2 + 4 + 4 + 4 + 2 + 4);
  OpenStore("VMRLOCAL.DAT", true);
  // The server listed before the close is not read back.
  EXPECT_EQ(Systems().Count(), 0u);
}

}  // namespace
}  // namespace vmr::console::testing
