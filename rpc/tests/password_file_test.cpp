#include "rpc/server/password_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/event_log.h"

#include "rpc/wire/password_scrambler.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/damaged_file.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

class RecordingLog : public platform::EventLogWriter {
 public:
  void Write(const std::string&, int, const std::string& text) override { entries.push_back(text); }
  std::vector<std::string> entries;
};

class RpcPasswordFile : public ::testing::Test {
 protected:
  std::filesystem::path Path() { return PasswordFilePath(root_.path().string() + "/"); }
  void WriteRaw(const std::string& content) {
    std::ofstream(Path(), std::ios::binary) << content;
  }
  std::string ReadRaw() {
    std::ifstream in(Path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  vmr::testing::TempRoot root_;
};

TEST_F(RpcPasswordFile, NameIsAppendedToTheServiceDirectory) {
  EXPECT_EQ(PasswordFilePath("/srv/vmr/").string(), "/srv/vmr/vxmgr.scn");
  // A directory answered without its separator still holds the file.
  EXPECT_EQ(PasswordFilePath("/srv/vmr").string(), "/srv/vmr/vxmgr.scn");
  EXPECT_EQ(InServiceDirectory("/srv/vmr", "vxmgr.pls").string(), "/srv/vmr/vxmgr.pls");
}

TEST_F(RpcPasswordFile, WrittenPasswordReadsBackAndIsStoredScrambled) {
  ASSERT_TRUE(WritePasswordFile(Path(), "Open Sesame9"));
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
  EXPECT_EQ(plain, "Open Sesame9");

  const std::string raw = ReadRaw();
  ASSERT_GE(raw.size(), 2u);
  ASSERT_EQ(raw.substr(raw.size() - 2), "\r\n");
  const size_t comma = raw.find(',');
  ASSERT_NE(comma, std::string::npos);
  const unsigned long seed = std::stoul(raw.substr(0, comma));
  EXPECT_LE(seed, 32767u);
  std::string stored = raw.substr(comma + 1, raw.size() - comma - 3);
  ASSERT_TRUE(ScramblePassword(stored, static_cast<uint16_t>(seed), ScrambleDirection::kUnscramble));
  EXPECT_EQ(stored, "Open Sesame9");
}

// The bytes on disk for a fixed seed: the seed in decimal, a comma, the scrambled
// text and CR LF. Worked out by hand from the key table, so that a writer and a
// reader that agree on a wrong order or key window cannot pass.
TEST_F(RpcPasswordFile, GoldenBytesForAFixedSeed) {
  struct Case {
    uint16_t seed;
    const char* plain;
    const char* file;
  } cases[] = {
      {4711, "Open9z", "4711,C5gmRo\r\n"},  // key window from index 7
      {95, "Key-42", "95,7C0-n6\r\n"},      // the window moves back to index 89; '-' passes
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WritePasswordFile(Path(), c.plain, c.seed)) << c.plain;
    EXPECT_EQ(ReadRaw(), c.file) << c.plain;
    std::string plain;
    ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
    EXPECT_EQ(plain, c.plain);
  }
}

// A line that ends in CR LF or in a bare LF reads the same.
TEST_F(RpcPasswordFile, ReadsEitherLineEnd) {
  for (const char* raw : {"4711,C5gmRo\r\n", "4711,C5gmRo\n"}) {
    WriteRaw(raw);
    std::string plain;
    ASSERT_TRUE(ReadPlainPassword(Path(), &plain)) << raw;
    EXPECT_EQ(plain, "Open9z") << raw;
  }
}

TEST_F(RpcPasswordFile, OnlyTheOwnerMayReadIt) {
  ASSERT_TRUE(WritePasswordFile(Path(), "x"));
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RpcPasswordFile, ReadsFilesWrittenWithCarriageReturns) {
  std::string scrambled = "abc";
  ScramblePassword(scrambled, 1234, ScrambleDirection::kScramble);
  WriteRaw("1234," + scrambled + "\r\n");
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
  EXPECT_EQ(plain, "abc");
}

// Only one whole line (digits, a comma, a scrambled password, a line end) is a
// password file; everything else reads as no file and is logged, so that a damaged
// file never yields a password (an empty one least of all).
TEST_F(RpcPasswordFile, AnythingButOneWholeLineIsRefusedAndLogged) {
  RecordingLog log;
  platform::InstallEventLogWriter(&log);
  std::vector<std::pair<std::string, std::function<void()>>> cases;
  for (const auto& form : vmr::testing::DamagedForms()) {
    cases.push_back({form.name, [this, form] {
                       vmr::testing::MakeDamaged(Path(), form.damage, "4711,C5gmRo\r\n");
                     }});
  }
  using namespace std::string_literals;
  for (const std::string& raw :
       {"4711"s, "4711,"s, "4711,\r\n"s, "4711,C5gmRo"s, "4711,C5gm\0o\r\n"s,
        "4711,C5gmRo\r\n2,x\r\n"s, "47a1,C5gmRo\r\n"s, ",C5gmRo\r\n"s, "65536,C5gmRo\r\n"s,
        "4711,C5gmRoC5gmRoC5gmRoC5gmRoC5gmRoC\r\n"s}) {
    cases.push_back({"\"" + raw + "\"", [this, raw] { WriteRaw(raw); }});
  }
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    make();
    log.entries.clear();
    StoredPassword stored;
    std::string plain;
    EXPECT_FALSE(ReadPasswordFile(Path(), &stored));
    EXPECT_FALSE(ReadPlainPassword(Path(), &plain));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_NE(log.entries[0].find(Path().string()), std::string::npos);
  }
  platform::InstallEventLogWriter(nullptr);
}

TEST_F(RpcPasswordFile, AnEmptyPasswordIsNeverWritten) {
  ASSERT_TRUE(WritePasswordFile(Path(), "kept"));
  EXPECT_FALSE(WritePasswordFile(Path(), ""));
  EXPECT_FALSE(WritePasswordFile(Path(), "", 0));
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
  EXPECT_EQ(plain, "kept");
}

TEST_F(RpcPasswordFile, MissingFileIsReportedButNotLogged) {
  RecordingLog log;
  platform::InstallEventLogWriter(&log);
  StoredPassword stored;
  EXPECT_FALSE(ReadPasswordFile(Path(), &stored));
  EXPECT_TRUE(log.entries.empty());
  platform::InstallEventLogWriter(nullptr);
}

TEST_F(RpcPasswordFile, OverlongPasswordIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(WritePasswordFile(Path(), "old"));
  EXPECT_TRUE(WritePasswordFile(Path(), std::string(31, 'k')));
  EXPECT_FALSE(WritePasswordFile(Path(), std::string(32, 'k')));
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
  EXPECT_EQ(plain, std::string(31, 'k'));
}

// Every writer takes its turn: while another holds it (a writer that hangs), a change
// fails after a bounded wait and the file stays; a lock name that is not a plain
// file of its own (a link planted there) gives no turn, and nothing is written.
TEST_F(RpcPasswordFile, AChangeWaitsForTheWritersTurnAndFailsClosedWithout) {
  ASSERT_TRUE(WritePasswordFile(Path(), "Old1"));
  const std::string before = ReadRaw();
  {
    const PasswordFileTurn held(Path());
    ASSERT_TRUE(held.held());
    struct stat st {};
    ASSERT_EQ(::stat((Path().string() + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ChangeStoredPassword(Path(), "Old1", "New2"), kStatusPasswordFile);
    EXPECT_EQ(SetStoredPassword(Path(), "New2"), kStatusPasswordFile);
    EXPECT_EQ(ReadRaw(), before);
  }
  bool old_refused = true;
  EXPECT_EQ(ChangeStoredPassword(Path(), "Old1", "New2", &old_refused), 0u);
  EXPECT_FALSE(old_refused);
  EXPECT_EQ(ChangeStoredPassword(Path(), "Old1", "New3", &old_refused), kStatusWrongPassword);
  EXPECT_TRUE(old_refused);

  std::filesystem::remove(Path().string() + ".lock");
  std::filesystem::create_symlink(root_.path() / "elsewhere", Path().string() + ".lock");
  EXPECT_EQ(ChangeStoredPassword(Path(), "New2", "New4"), kStatusPasswordFile);
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "elsewhere"));
  std::string plain;
  ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
  EXPECT_EQ(plain, "New2");
}

// The one rule for a new password, which every writer applies.
TEST_F(RpcPasswordFile, TheRuleForANewPassword) {
  const std::pair<std::string, uint32_t> cases[] = {
      {"Secret7", 0},
      {std::string(31, 'p'), 0},
      {std::string(32, 'p'), kStatusWrongPassword},
      {"", kStatusPasswordHasBlank},
      {"a b", kStatusPasswordHasBlank},
      {"tab\there", kStatusPasswordHasBlank},
      {"trailing ", kStatusPasswordHasBlank},
      // A control character would be written, and the file would then read as damaged.
      {std::string("nul\0in", 6), kStatusPasswordHasBlank},
      {"esc\x1b" "ape", kStatusPasswordHasBlank},
      {"del\x7f", kStatusPasswordHasBlank},
  };
  ASSERT_TRUE(WritePasswordFile(Path(), "Old1"));
  for (const auto& [password, status] : cases) {
    SCOPED_TRACE(password);
    EXPECT_EQ(CheckNewPassword(password), status);
    EXPECT_EQ(SetStoredPassword(Path(), password), status);
    std::string plain;
    ASSERT_TRUE(ReadPlainPassword(Path(), &plain));
    EXPECT_EQ(plain, status == 0 ? password : "Old1");
    ASSERT_TRUE(WritePasswordFile(Path(), "Old1"));
  }
}

// A member of the root's group who lays a link in place of the service folder aims no
// reader and no writer elsewhere: the password there is not read (it would let its
// own password in), and neither the file nor the writers' lock is made there.
TEST_F(RpcPasswordFile, NothingIsReadOrWrittenThroughALinkedServiceFolder) {
  const std::filesystem::path elsewhere = root_.path() / "elsewhere";
  const std::filesystem::path service = root_.path() / "vmrsvc";
  std::filesystem::create_directories(elsewhere);
  ASSERT_TRUE(WritePasswordFile(PasswordFilePath(elsewhere.string()), "Chosen1"));
  std::filesystem::create_directory_symlink(elsewhere, service);
  const auto path = PasswordFilePath(service.string());
  std::string plain;
  EXPECT_FALSE(ReadPlainPassword(path, &plain));
  EXPECT_EQ(CheckStoredPassword(path, "Chosen1"), kStatusPasswordFile);
  std::filesystem::remove(PasswordFilePath(elsewhere.string()));
  EXPECT_NE(SetStoredPassword(path, "Mine2"), 0u);
  EXPECT_NE(ChangeStoredPassword(path, "Chosen1", "Mine2"), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

}  // namespace
}  // namespace vmr::rpc
