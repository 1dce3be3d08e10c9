/*
 * Checks how event records become text: argument decoding and placeholder filling against a
 * catalogue written into a temporary root, and bounds on every record field. It also covers the
 * catalogue line parser and table loading limits, including a sparse file whose memory use is
 * measured in a forked child, plus a fixed-seed fuzz run. The later tests drive EventNotifier
 * through a port that never shows anything, to check which events get a box, its caption and text,
 * and where catalogues are looked for.
 */
#include "notifier/event_text.h"

#include "notifier/event_notifier.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/registry.h"
#include "testing/log_recorder.h"
#include "testing/temp_root.h"

namespace vmr::notifier {
namespace {

// One argument slot as Event writes it: the type word, then the value word.
struct Arg {
  uint32_t type;
  uint32_t value;
};

// An event naming message `number` of `file`, with `args` and a string area.
api::ApiEvent Event(const std::string& file, uint32_t number, const std::vector<Arg>& args,
                    const std::string& strings = {}, size_t count = SIZE_MAX) {
  // Zero-initialised, so a shorter file name ends in a NUL and unused parts of the string area are
  // zero.
  api::ApiEvent e{};
  // The name is cut at the field size, so a 16-character name leaves the field without a NUL.
  std::memcpy(e.data() + api::kEvMessageFile, file.data(),
              std::min(file.size(), api::kEvMessageFileSize));
  platform::StoreU32(e.data() + api::kEvMessageNumber, number);
  // count lets a test claim more arguments than it supplies; SIZE_MAX means use args.size().
  e[api::kEvArgCount] = static_cast<uint8_t>(count == SIZE_MAX ? args.size() : count);
  // No more than kEvMaxArgs slots are written, so a count of 11 leaves the eleventh slot unfilled.
  for (size_t i = 0; i < args.size() && i < api::kEvMaxArgs; ++i) {
    platform::StoreU32(e.data() + api::kEvArgs + i * api::kEvArgSize, args[i].type);
    platform::StoreU32(e.data() + api::kEvArgs + i * api::kEvArgSize + 4, args[i].value);
  }
  // The string area is cut to its size, so a 40-byte string in a smaller area would lose its end.
  std::memcpy(e.data() + api::kEvStringArea, strings.data(),
              std::min(strings.size(), api::kEvStringAreaSize));
  return e;
}

class EventTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash matters because FormatEventMessage joins install_dir and the file name
    // without adding one.
    dir_ = root_.path().string() + "/svc/";
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "vxmgr.msg")
        << "1 <%1|%2|%3|%4>\n"
        << "2 all: %1 %2 %3 %4 %5 %6 %7 %8 %9.\n"
        << "3 100% sure, %x and %0 and %a stay; a lone % at the end %\n"
        << "4 first line\rsecond line\r\n"
        << "5 the string %1 in the middle\r\n"
        << "6 %1%1\n"
        << "166 Array Management Event\n";
    // The table loads in lowercase here, while several events name VXMGR.MSG.
    ASSERT_TRUE(table_.Load(dir_, "vxmgr.msg"));
  }
  // Uses the fixture's folder and table, so each case only builds an event.
  std::string Format(const api::ApiEvent& e) { return FormatEventMessage(e, dir_, table_); }

  testing::TempRoot root_;
  std::string dir_;
  CatalogueTable table_;
};

TEST_F(EventTextTest, ArgumentsAndPlaceholdersAreFilledAsTheCatalogueSays) {
  // One character longer than kMaxArgumentText; with its NUL it still ends inside the area, so it
  // is truncated rather than rejected.
  const std::string s32(32, 'x');
  // Has no NUL of its own but ends inside the zeroed area, so it is truncated to 31 characters.
  const std::string s40 = std::string(40, 'y');
  // The expected texts show types 1 to 4 as string, character, hex and decimal. In "string
  // offsets", offset 5 of "ab\0\0\0cd" reads "cd" and offset 0 reads "ab". A character value of
  // 0x141 keeps its low byte and prints "A".
  const struct Case {
    const char* what;
    api::ApiEvent event;
    std::string text;
  } cases[] = {
      {"each type", Event("VXMGR.MSG", 1, {{1, 0}, {2, 'B'}, {3, 0xbeef}, {4, 0xfffffffe}}, "disk"),
       "<disk|B|beef|-2>"},
      {"an unknown type is empty", Event("vxmgr.msg", 1, {{9, 1}, {0, 1}, {3, 0}, {4, 7}}),
       "<||0|7>"},
      {"a NUL character is empty", Event("vxmgr.msg", 1, {{2, 0}, {2, 0x141}}), "<|A||>"},
      {"string offsets", Event("vxmgr.msg", 1, {{1, 5}, {1, 0}}, std::string("ab\0\0\0cd", 7)),
       "<cd|ab||>"},
      {"nine arguments",
       Event("vxmgr.msg", 2, {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8}, {4, 9}}),
       "all: 1 2 3 4 5 6 7 8 9."},
      {"missing arguments are empty", Event("vxmgr.msg", 2, {{4, 1}, {4, 2}}),
       "all: 1 2       ."},
      {"ten arguments are formatted", Event("vxmgr.msg", 6, std::vector<Arg>(10, {2, 'z'})), "zz"},
      {"more than ten arguments give nothing", Event("vxmgr.msg", 6, {{2, 'z'}}, {}, 11), ""},
      {"a long string is cut at 31", Event("vxmgr.msg", 1, {{1, 0}}, s40), "<" + s40.substr(0, 31) + "|||>"},
      {"a 32-character string too", Event("vxmgr.msg", 1, {{1, 0}}, s32 + std::string(1, '\0')),
       "<" + s32.substr(0, 31) + "|||>"},
      {"% without a digit 1-9 stays", Event("vxmgr.msg", 3, {{4, 5}}),
       "100% sure, %x and %0 and %a stay; a lone % at the end %"},
      {"carriage returns gain a line feed", Event("vxmgr.msg", 4, {}),
       "first line\r\nsecond line\r\n"},
      {"string in the middle, CR at the end", Event("vxmgr.msg", 5, {{1, 0}}, "array0"),
       "the string array0 in the middle\r\n"},
      {"an argument is never expanded again", Event("vxmgr.msg", 6, {{1, 0}}, "%1"), "%1%1"},
      {"an unknown number", Event("vxmgr.msg", 77, {}), kDescriptionNotAvailable},
      {"an unloaded catalogue", Event("zbus.msg", 1, {{4, 1}}), kDescriptionNotAvailable},
  };
  // Each failure names its case.
  for (const auto& c : cases) EXPECT_EQ(Format(c.event), c.text) << c.what;
}

// A string argument must lie within the 86-byte string area, end included; the file
// name must end within its 16 bytes. Anything else reads nothing past the record.
TEST_F(EventTextTest, ArgumentsAndFileNamesOutsideTheirFieldsAreEmpty) {
  // With no NUL anywhere, a string at offset 0 never ends inside the area and so gives empty text.
  std::string area(api::kEvStringAreaSize, 'q');  // no NUL anywhere
  EXPECT_EQ(Format(Event("vxmgr.msg", 1, {{1, 0}}, area)), "<|||>");
  area.back() = '\0';
  // Offset 80 leaves bytes 80 to 84 as 'q' and byte 85 as the NUL, giving five characters.
  EXPECT_EQ(Format(Event("vxmgr.msg", 1, {{1, 80}}, area)), "<qqqqq|||>");
  // Offsets from the area size upward, including ones that would wrap if added carelessly, give
  // empty text; the character argument beside them still prints.
  const uint32_t outside[] = {86, 87, 255, 0x7fffffff, 0xffffffff};
  for (uint32_t offset : outside) {
    EXPECT_EQ(Format(Event("vxmgr.msg", 1, {{1, offset}, {2, 'k'}}, area)), "<|k||>") << offset;
  }
  // A file name that fills its 16 bytes without a NUL matches no catalogue, and the
  // message number beside it is not taken as part of the name.
  api::ApiEvent e = Event("vxmgr.msgvxmgr.m", 6, {{2, 'z'}});
  // The 16-byte name has no NUL, so it matches no loaded catalogue.
  EXPECT_EQ(Format(e), kDescriptionNotAvailable);
}

// The cases fix the parser's rules. A number, then one blank or tab; the rest is the text,
// including a CR before the line feed. A number that does not parse becomes 0, and one too large
// clamps to 2147483647. A leading blank, no separator or an empty line gives -1 with empty text.
TEST(CatalogueLineTest, LinesBecomeEntries) {
  const struct {
    const char* line;
    int32_t number;
    const char* text;
  } cases[] = {
      {"12 The drive failed.\n", 12, "The drive failed."},
      {"12\tTabbed text\n", 12, "Tabbed text"},
      {"7  two blanks keep one\n", 7, " two blanks keep one"},
      {"-3 negative\n", -3, "negative"},
      {"abc text\n", 0, "text"},
      {"99999999999 big\n", 2147483647, "big"},
      {"8 no line feed", 8, "no line feed"},
      {"8 dos line\r\n", 8, "dos line\r"},
      {"\n", -1, ""},
      {"", -1, ""},
      {" 12 leading blank\n", -1, ""},
      {"12\n", -1, ""},
      {"12 \n", 12, ""},
      {"12", -1, ""},
  };
  for (const auto& c : cases) {
    const CatalogueEntry e = ParseCatalogueLine(c.line);
    EXPECT_EQ(e.number, c.number) << c.line;
    EXPECT_EQ(e.text, c.text) << c.line;
  }
}

TEST(CatalogueTableTest, BlankLinesDoNotCostTheLastEntries) {
  testing::TempRoot root;
  const std::string dir = root.path().string() + "/";
  // The final entry has no line feed and still loads; the 300-digit line is longer than a
  // catalogue line may be.
  std::ofstream(dir + "vxmgr.msg") << "1 one\n\n\n2 two\n\n3 three\n"
                                   << std::string(300, '9') << " too long\n4 four";
  CatalogueTable table;
  ASSERT_TRUE(table.Load(dir, "vxmgr.msg"));
  // The name is matched in upper case, although it was loaded in lower case.
  const EventCatalogue* c = table.Match(dir + "VXMGR.MSG");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Find(1), "one");
  EXPECT_EQ(c->Find(2), "two");
  EXPECT_EQ(c->Find(3), "three");
  EXPECT_EQ(c->Find(4), "four");
  EXPECT_EQ(c->entries().size(), 5u);  // the overlong line is a closing entry
}

// A damaged catalogue with one enormous line (here 256 MB of NULs, a sparse file)
// is read past in small pieces: loading it holds no more than a line's bound.
TEST(CatalogueTableTest, AnEnormousLineIsReadPastWithinBoundedMemory) {
  testing::TempRoot root;
  const std::string dir = root.path().string() + "/";
  const std::string file = dir + "vxmgr.msg";
  // "5 " opens a line that the truncate below extends with zero bytes up to 256 MB, so the file is
  // sparse on disk.
  std::ofstream(file) << "1 one\n5 ";
  constexpr off_t kHuge = off_t{256} << 20;
  ASSERT_EQ(::truncate(file.c_str(), kHuge), 0);
  std::ofstream(file, std::ios::app) << "\n2 two\n";
  // Measured in a child, whose peak is its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    CatalogueTable table;
    const bool loaded = table.Load(dir, "vxmgr.msg");
    ::getrusage(RUSAGE_SELF, &after);
    const EventCatalogue* c = table.Match(file);
    // The test expects entry 5 to keep kMaxCatalogueLine - 2 characters: the bound minus the "5 "
    // before the text.
    const bool right = loaded && c != nullptr && c->Find(1) == "one" && c->Find(2) == "two" &&
                       c->Find(5).size() == kMaxCatalogueLine - 2;
    const long grown_kb = after.ru_maxrss - before.ru_maxrss;
    ::_exit(!right ? 1 : grown_kb > 16 * 1024 ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the catalogue was not read as it stands";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the long line was held whole";
}

// Loading fails for a missing file, one holding only blank lines, or a directory. The file name is
// found regardless of case, and the table holds four catalogues at most.
TEST(CatalogueTableTest, MissingEmptyOrExtraCataloguesAreSkipped) {
  testing::TempRoot root;
  const std::string dir = root.path().string() + "/";
  std::ofstream(dir + "a.msg") << "1 a\n";
  std::ofstream(dir + "empty.msg") << "\n\n";
  std::ofstream(dir + "B.MSG") << "1 b\n";
  std::ofstream(dir + "c.msg") << "1 c\n";
  std::ofstream(dir + "d.msg") << "1 d\n";
  std::ofstream(dir + "e.msg") << "1 e\n";
  std::filesystem::create_directory(dir + "dir.msg");
  CatalogueTable table;
  EXPECT_FALSE(table.Load(dir, "missing.msg"));
  EXPECT_FALSE(table.Load(dir, "empty.msg"));
  EXPECT_FALSE(table.Load(dir, "dir.msg"));
  EXPECT_TRUE(table.Load(dir, "a.msg"));
  EXPECT_TRUE(table.Load(dir, "b.msg"));  // found regardless of case
  EXPECT_TRUE(table.Load(dir, "c.msg"));
  EXPECT_TRUE(table.Load(dir, "d.msg"));
  // e.msg exists but is refused because four are already loaded, so Match finds nothing for it
  // below.
  EXPECT_FALSE(table.Load(dir, "e.msg"));  // four at most
  EXPECT_EQ(table.size(), 4u);
  ASSERT_NE(table.Match(dir + "B.msg"), nullptr);
  EXPECT_EQ(table.Match(dir + "B.msg")->Find(1), "b");
  EXPECT_EQ(table.Match(dir + "e.msg"), nullptr);
}

// Random catalogue files and random events: loading and formatting never crash and
// never produce more than the catalogue's line plus its arguments can give.
TEST(CatalogueTableTest, FuzzedCataloguesAndEventsAreHandled) {
  testing::TempRoot root;
  const std::string dir = root.path().string() + "/";
  // A fixed seed makes every failure repeatable.
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(rng() % 2000, '\0');
    for (char& b : bytes) {
      const uint32_t r = rng();
      // Roughly one byte in four is drawn from the 15 characters the parser treats specially, so
      // lines, numbers, placeholders and CRs occur often.
      b = static_cast<char>(r % 4 == 0 ? "0123456789 %\r\n\t"[r % 15] : r >> 8);
    }
    std::ofstream(dir + "vxmgr.msg", std::ios::binary | std::ios::trunc) << bytes;
    CatalogueTable table;
    table.Load(dir, "vxmgr.msg");
    for (int i = 0; i < 20; ++i) {
      api::ApiEvent e;
      for (auto& b : e) b = static_cast<uint8_t>(rng());
      // Ten bytes include the NUL, so the name ends inside its field despite the random bytes
      // around it.
      std::memcpy(e.data() + api::kEvMessageFile, "vxmgr.msg", 10);
      platform::StoreU32(e.data() + api::kEvMessageNumber, rng() % 12);
      // Counts 0 to 11 include ones above the ten-argument limit.
      e[api::kEvArgCount] = static_cast<uint8_t>(rng() % 12);
      const std::string text = FormatEventMessage(e, dir, table);
      // A placeholder takes two characters and gives at most 31, and a CR gives two. So even a
      // line full of either stays under this bound.
      EXPECT_LE(text.size(), 2 * kMaxCatalogueLine * (kMaxArgumentText + 1));
    }
  }
}

}  // namespace
}  // namespace vmr::notifier

namespace vmr::notifier {
namespace {

// A port that accepts every box at once, so BoxFor can be checked without anything being shown.
class NoBoxes : public platform::MessageBoxPort {
 public:
  int Show(const std::string&, const std::string&, uint32_t) override { return platform::kIdOk; }
};

// The cases expect a box only for a critical event with a nonzero time. Its caption is message
// 166, and its text is the event's message, a blank line, then message 167. With eleven arguments
// the message part is empty but the trailer remains.
TEST(EventBoxTest, OnlyCriticalEventsWithATimeGetABox) {
  testing::TempRoot root;
  const std::string dir = root.path().string() + "/";
  std::ofstream(dir + "vxmgr.msg") << "12 The drive at channel %1, SCSI ID %2 has failed.\n"
                                   << "166 Array Management Event\n"
                                   << "167 Please check the array.\n";
  NoBoxes port;
  // An empty close callback, since nothing is ever shown.
  EventNotifier notifier(port, {});
  notifier.LoadCatalogues(dir);
  // Message 12 with a character 'A' and a decimal 3, so the text reads "channel A, SCSI ID 3".
  auto event = [](uint32_t time, uint8_t severity, size_t count) {
    api::ApiEvent e = Event("VXMGR.MSG", 12, {{2, 'A'}, {4, 3}}, {}, count);
    platform::StoreU32(e.data() + api::kEvTime, time);
    e[api::kEvSeverity] = severity;
    return e;
  };
  const struct {
    const char* what;
    api::ApiEvent event;
    bool shown;
    const char* text;
  } cases[] = {
      {"critical", event(1000, api::kSevCritical, 2), true,
       "The drive at channel A, SCSI ID 3 has failed.\n\nPlease check the array."},
      {"eleven arguments: only the trailer", event(1000, api::kSevCritical, 11), true,
       "\n\nPlease check the array."},
      {"critical without a time", event(0, api::kSevCritical, 2), false, ""},
      {"a warning", event(1000, api::kSevWarning, 2), false, ""},
      {"informational", event(1000, api::kSevInformational, 2), false, ""},
  };
  for (const auto& c : cases) {
    EventNotifier::Box box;
    EXPECT_EQ(notifier.BoxFor(c.event, &box), c.shown) << c.what;
    if (!c.shown) continue;
    EXPECT_EQ(box.caption, "Array Management Event") << c.what;
    EXPECT_EQ(box.text, c.text) << c.what;
  }
  // Without the catalogues (here or in the service's folder) the box still comes, and
  // says whose it is and that the event has no description: never an empty alert.
  notifier.LoadCatalogues(dir + "missing/");
  EventNotifier::Box box;
  ASSERT_TRUE(notifier.BoxFor(cases[0].event, &box));
  EXPECT_EQ(box.caption, kNotifierServiceName);
  // The text is still the description placeholder followed by the blank line, even with no trailer
  // text.
  EXPECT_EQ(box.text, std::string(kDescriptionNotAvailable) + "\n\n");
}

// The registered tree holds one of the message files: it is taken, and each of the
// others is read from the array service's folder where that has it (the notifier's own
// installation is not read instead), else said missing once.
TEST(EventBoxTest, ARegisteredTreeWithSomeMessageFilesIsTakenAndTheMissingOnesAreSaid) {
  testing::TempRoot root;
  const std::filesystem::path service = root.path() / "vmrsvc";
  std::filesystem::create_directories(service);
  std::ofstream(service / "zbus.msg") << "5 The bus at %1 was reset.\n";
  const std::filesystem::path tree = root.path() / "opt" / "vmr";
  std::filesystem::create_directories(tree / "share" / "vmr");
  std::ofstream(tree / "share" / "vmr" / "vxmgr.msg") << "166 Array Management Event\n";
  // ImagePath points into the tree's bin folder, so the notifier's data folder becomes
  // tree/share/vmr/, which holds only vxmgr.msg.
  ASSERT_EQ(platform::Registry::SetString(platform::kLocalMachine, kNotifierServiceKey, kImagePathValue,
                                          (tree / "bin" / "evnotify").string()),
            0);
  NoBoxes port;
  EventNotifier notifier(port, {});
  std::vector<std::string> said;
  {
    // The recorder is scoped so that only what LoadRegisteredCatalogues logs is compared.
    testing::LogRecorder log;
    notifier.LoadRegisteredCatalogues();
    said = log.From(kNotifierServiceName);
  }
  const std::string dir = (tree / "share" / "vmr" / "").string();
  const std::string service_dir = (service / "").string();
  std::vector<std::string> expected = {"Message file " + dir + "zbus.msg" +
                                       " is missing; the array service's copy " + service_dir +
                                       "zbus.msg is read instead."};
  // ROREVO.MSG and FMM.MSG are in neither folder, so each is reported once as not loaded, in this
  // order after zbus.msg.
  for (const char* name : {"ROREVO.MSG", "FMM.MSG"}) {
    expected.push_back("Message file " + dir + name + " could not be loaded, nor the array service's copy in " +
                       service_dir + "; its events show \"Description Not Available\".");
  }
  EXPECT_EQ(said, expected);
  // The copy stands in for the one the events name.
  EventNotifier::Box box;
  api::ApiEvent bus = Event("zbus.msg", 5, {{2, 'C'}});
  platform::StoreU32(bus.data() + api::kEvTime, 1000);
  bus[api::kEvSeverity] = api::kSevCritical;
  ASSERT_TRUE(notifier.BoxFor(bus, &box));
  EXPECT_EQ(box.caption, "Array Management Event");
  // The text came from the service folder's zbus.msg, with 'C' filled in and no trailer, since the
  // tree's vxmgr.msg has no message 167.
  EXPECT_EQ(box.text, "The bus at C was reset.\n\n");
}

// The service's folder is a folder of the machine root, and what is read there reaches
// every terminal: its copy is read only as a regular file of a catalogue's size (in
// entries), not through a link, and only from a folder no one but the root's owner and group may
// write. Each copy below holds a text an alert would show; none is shown.
TEST(EventBoxTest, TheServicesCopyIsReadOnlyWhenItIsAPlainFileOfACataloguesSizeInAClosedFolder) {
  const std::string text = "5 The bus at %1 was reset.\n";
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& service, const std::filesystem::path& elsewhere)> lay;
    bool read;
  } cases[] = {
      {"a plain file", [&](const auto& service, const auto&) { std::ofstream(service / "zbus.msg") << text; }, true},
      {"a link to a file elsewhere",
       [&](const auto& service, const auto& elsewhere) {
         std::ofstream(elsewhere / "zbus.msg") << text;
         std::filesystem::create_symlink(elsewhere / "zbus.msg", service / "zbus.msg");
       },
       false},
      {"more entries than a catalogue holds",
       [&](const auto& service, const auto&) {
         std::ofstream out(service / "zbus.msg");
         out << text;
         // kMaxCatalogueEntries lines on top of the real one make one entry more than a catalogue
         // may hold.
         for (size_t i = 0; i < kMaxCatalogueEntries; ++i) out << "9 x\n";
       },
       false},
      {"a folder everyone may write",
       [&](const auto& service, const auto&) {
         std::ofstream(service / "zbus.msg") << text;
         // Adding write permission for others opens the folder, and only that case differs from
         // the plain-file one.
         std::filesystem::permissions(service, std::filesystem::perms::others_write,
                                      std::filesystem::perm_options::add);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root for each case, so one case's files or permissions cannot affect the next.
    testing::TempRoot root;
    const std::filesystem::path service = root.path() / "vmrsvc";
    const std::filesystem::path elsewhere = root.path() / "elsewhere";
    std::filesystem::create_directories(service);
    std::filesystem::create_directories(elsewhere);
    c.lay(service, elsewhere);
    NoBoxes port;
    EventNotifier notifier(port, {});
    // Loading from a missing folder leaves the service folder as the only place zbus.msg could
    // come from.
    notifier.LoadCatalogues((root.path() / "missing" / "").string());
    api::ApiEvent bus = Event("zbus.msg", 5, {{2, 'C'}});
    platform::StoreU32(bus.data() + api::kEvTime, 1000);
    bus[api::kEvSeverity] = api::kSevCritical;
    EventNotifier::Box box;
    ASSERT_TRUE(notifier.BoxFor(bus, &box));
    // A refused copy gives the placeholder description, never an empty or partial text.
    EXPECT_EQ(box.text, std::string(c.read ? "The bus at C was reset." : kDescriptionNotAvailable) + "\n\n");
  }
}

TEST(EventBoxTest, TheInstallDirectoryIsTheDataFolderOfTheProgramsTree) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/evnotify", "/usr/share/vmr/"},
      {"/opt/vmr/bin/evnotify", "/opt/vmr/share/vmr/"},
      {"C:\\VMR\\EVNOTIFY.EXE", ""},
      {"bin/evnotify", ""},
      {"evnotify", ""},
      {"", ""},
  };
  // The cases expect the data folder two levels above the program as share/vmr/, and an empty
  // string for a backslash path or one with fewer than two folder levels.
  for (const auto& [path, dir] : cases) EXPECT_EQ(InstallDirOf(path), dir) << path;
}

}  // namespace
}  // namespace vmr::notifier
